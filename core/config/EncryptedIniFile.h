// The OEM configuration as an in-memory ini: all lines come from the deciphered file, read once. A file
// that is missing, unreadable or garbage leaves the ini empty, so every read yields the caller's default.
#pragma once

#include "core/config/CryptedFileStream.h"
#include "core/config/IniText.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace recovery {

class TEncryptedIniFile {
public:
    TEncryptedIniFile() = default;
    explicit TEncryptedIniFile(const std::filesystem::path& FileName,
                               TOemCipherKeys Keys = BuildOemCipherKeys());

    // Parses already deciphered text (tests, and the tool's check).
    void LoadFromPlainText(std::string_view Text);

    bool Loaded() const { return LoadedFlag; }
    // Why the file could not be read; empty when it was.
    const std::string& LoadError() const { return ErrorText; }

    std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const {
        return Ini.ReadString(Section, Key, Default);
    }
    std::int32_t ReadInteger(std::string_view Section, std::string_view Key, std::int32_t Default) const {
        return Ini.ReadInteger(Section, Key, Default);
    }
    bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
        return Ini.ReadBool(Section, Key, Default);
    }

private:
    TIniText<char> Ini;
    bool LoadedFlag = false;
    std::string ErrorText;
};

} // namespace recovery
