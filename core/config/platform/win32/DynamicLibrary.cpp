#include "core/config/DynamicLibrary.h"

#include "core/startup/Format.h"

#include <windows.h>

namespace recovery {

namespace {
thread_local int gLastError = 0;
} // namespace

Result<TDynamicLibrary> TDynamicLibrary::Load(const std::filesystem::path& Path) {
    // The altered search path makes the library's own folder the one its dependencies come from.
    HMODULE module = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        gLastError = static_cast<int>(GetLastError());
        return MakeError(TErrorCode::IoError, Format("LoadLibrary error %d", {gLastError}));
    }
    TDynamicLibrary library;
    library.Handle = reinterpret_cast<void*>(module);
    return library;
}

void* TDynamicLibrary::Symbol(const char* Name) const {
    if (Handle == nullptr) {
        return nullptr;
    }
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(Handle), Name);
    if (address == nullptr) {
        gLastError = static_cast<int>(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

void TDynamicLibrary::Unload() {
    if (Handle != nullptr) {
        FreeLibrary(reinterpret_cast<HMODULE>(Handle));
        Handle = nullptr;
    }
}

int TDynamicLibrary::LastSystemError() {
    return gLastError;
}

} // namespace recovery
