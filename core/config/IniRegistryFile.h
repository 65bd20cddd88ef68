// The small settings store of the options: registry mode (the platform's registry, on Linux a
// per-user ini file) or ini mode (an ini file of the given name). Values of one opened key are read
// with the caller's default for a missing name, and written back when the store is closed.
#pragma once

#include "core/config/SettingsBackend.h"
#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace recovery {

class TIniRegistryFile {
public:
    // IniMode selects the ini file FileName; otherwise the registry back-end of this platform.
    TIniRegistryFile(const std::filesystem::path& FileName, bool IniMode);
    // Uses the given back-end (tests).
    explicit TIniRegistryFile(std::unique_ptr<TSettingsBackend> Backend);
    ~TIniRegistryFile();
    TIniRegistryFile(const TIniRegistryFile&) = delete;
    TIniRegistryFile& operator=(const TIniRegistryFile&) = delete;

    void SetRootKey(TRootKey Root) { RootKey = Root; }
    TRootKey GetRootKey() const { return RootKey; }
    bool OpenKey(const std::string& Key, bool CanCreate);
    void CloseKey();

    bool ValueExists(const std::string& Name) const;
    bool ReadBool(const std::string& Name, bool Default = false) const;
    std::int32_t ReadInteger(const std::string& Name, std::int32_t Default = 0) const;
    std::string ReadString(const std::string& Name, const std::string& Default = {}) const;
    // Fills Buffer when it can take all the stored bytes; returns the byte count (0 when not filled).
    std::size_t ReadBinaryData(const std::string& Name, std::span<std::uint8_t> Buffer) const;

    bool WriteBool(const std::string& Name, bool Value);
    bool WriteInteger(const std::string& Name, std::int32_t Value);
    bool WriteString(const std::string& Name, const std::string& Value);
    bool WriteBinaryData(const std::string& Name, std::span<const std::uint8_t> Value);

    // Stores what was written; in ini mode the file is written here ("Closing and storing ini-file").
    Result<void> Close();

private:
    std::unique_ptr<TSettingsBackend> Backend;
    TRootKey RootKey = TRootKey::CurrentUser;
    bool IniMode = false;
    bool KeyOpen = false;
    bool Closed = false;
};

} // namespace recovery
