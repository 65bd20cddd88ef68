// The wide ini reader of the language files: a file of 16-bit text read completely into memory as
// sections of lines. Values are found by section and name without regard to letter case; writing and
// saving exist for tools and tests, the program only reads.
#pragma once

#include "core/config/IniText.h"
#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

class TWideMemIniFile {
public:
    TWideMemIniFile() = default;

    // Reads and parses a file; on failure the reader stays empty (every read yields its default).
    Result<void> LoadFromFile(const std::filesystem::path& FileName);
    void LoadFromText(std::u16string_view Text) { Ini.Parse(Text); }

    std::u16string ReadString(std::u16string_view Section, std::u16string_view Name,
                              std::u16string_view Default) const {
        return Ini.ReadString(Section, Name, Default);
    }
    std::int32_t ReadInteger(std::u16string_view Section, std::u16string_view Name,
                             std::int32_t Default) const {
        return Ini.ReadInteger(Section, Name, Default);
    }
    bool ReadBool(std::u16string_view Section, std::u16string_view Name, bool Default) const {
        return Ini.ReadBool(Section, Name, Default);
    }
    bool SectionExists(std::u16string_view Section) const { return Ini.FindSection(Section) != nullptr; }
    // The number of lines of a section (0 when it is missing).
    std::size_t SectionLineCount(std::u16string_view Section) const;
    // The stored lines of the first section of that name ("name=value" trimmed), or nullptr.
    const std::vector<std::u16string>* SectionLines(std::u16string_view Section) const;

    void WriteString(std::u16string_view Section, std::u16string_view Name, std::u16string_view Value) {
        Ini.WriteString(Section, Name, Value);
    }
    // UTF-16LE with a byte-order mark, lines ended by CR LF, an empty line after each section.
    Result<void> SaveToFile(const std::filesystem::path& FileName) const;

private:
    TIniText<char16_t> Ini;
};

} // namespace recovery
