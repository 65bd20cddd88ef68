// Where TIniRegistryFile keeps its values: an ini file (resources/reg.ini beside the program, the U3
// options file, or on Linux the per-user options file that stands in for the registry), or the Windows
// registry. Each back-end reads and writes typed values of one opened key.
#pragma once

#include "core/config/IniText.h"
#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recovery {

enum class TRootKey : std::uint8_t { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_CURRENT_USER" and the other four names, as the ini store writes them into section names.
const char* RootKeyName(TRootKey Root);

class TSettingsBackend {
public:
    virtual ~TSettingsBackend() = default;
    // Opens Key below Root; a missing key is made only with CanCreate. False when the key is not usable.
    virtual bool OpenKey(TRootKey Root, const std::string& Key, bool CanCreate) = 0;
    virtual void CloseKey() = 0;
    virtual bool ValueExists(const std::string& Name) const = 0;
    virtual std::optional<std::int32_t> ReadInteger(const std::string& Name) const = 0;
    virtual std::optional<std::string> ReadString(const std::string& Name) const = 0;
    virtual std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& Name) const = 0;
    virtual bool WriteInteger(const std::string& Name, std::int32_t Value) = 0;
    virtual bool WriteString(const std::string& Name, const std::string& Value) = 0;
    virtual bool WriteBinary(const std::string& Name, const std::vector<std::uint8_t>& Value) = 0;
    // Stores what was written (the ini file is replaced as a whole); nothing to do for the registry.
    virtual Result<void> Flush() = 0;
};

// An ini file as a settings store: the section is "<root name>\<key>"; integers as decimal text,
// binary data as two hexadecimal digits per byte. The file is read at creation and written by Flush
// (to a temporary file renamed over it, owner-only) when something changed.
class TIniFileBackend : public TSettingsBackend {
public:
    explicit TIniFileBackend(std::filesystem::path FileName);

    bool OpenKey(TRootKey Root, const std::string& Key, bool CanCreate) override;
    void CloseKey() override { Section.clear(); }
    bool ValueExists(const std::string& Name) const override;
    std::optional<std::int32_t> ReadInteger(const std::string& Name) const override;
    std::optional<std::string> ReadString(const std::string& Name) const override;
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& Name) const override;
    bool WriteInteger(const std::string& Name, std::int32_t Value) override;
    bool WriteString(const std::string& Name, const std::string& Value) override;
    bool WriteBinary(const std::string& Name, const std::vector<std::uint8_t>& Value) override;
    Result<void> Flush() override;

    const std::filesystem::path& FileName() const { return File; }
    bool Changed() const { return Dirty; }

private:
    std::filesystem::path File;
    TIniText<char> Ini;
    std::string Section;
    bool Dirty = false;
};

// The registry of this platform: the Windows registry, or on Linux the per-user options file.
std::unique_ptr<TSettingsBackend> CreateRegistryBackend();

// ${XDG_CONFIG_HOME:-$HOME/.config}/<key>/options.ini, where every "\" of the key makes a folder
// level and every level is made a safe folder name.
std::filesystem::path UserOptionsFile(const std::string& Key);
// One level of a key as a folder name: separators and control characters become "_", "", "." and ".."
// become "_", at most 255 bytes.
std::string SafeKeyLevel(const std::string& Level);

} // namespace recovery
