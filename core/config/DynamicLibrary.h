// A loaded shared library (the branding plug-in) as an owned handle: loaded by absolute path, its
// exports looked up by name, unloaded when the handle goes.
#pragma once

#include "core/startup/Result.h"

#include <filesystem>
#include <string>

namespace recovery {

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Unload(); }
    TDynamicLibrary(TDynamicLibrary&& Other) noexcept : Handle(Other.Handle) { Other.Handle = nullptr; }
    TDynamicLibrary& operator=(TDynamicLibrary&& Other) noexcept;
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads the library at Path (absolute); the error's message carries the system's reason and
    // SystemError() the system's error number.
    static Result<TDynamicLibrary> Load(const std::filesystem::path& Path);
    // The address of an export, or nullptr when the library has none of that name.
    void* Symbol(const char* Name) const;
    bool Loaded() const { return Handle != nullptr; }
    void Unload();

    // The system error number of the last failed Load or Symbol on this thread (0 when unknown).
    static int LastSystemError();

private:
    void* Handle = nullptr;
};

} // namespace recovery
