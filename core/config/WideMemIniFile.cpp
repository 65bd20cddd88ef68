#include "core/config/WideMemIniFile.h"

#include "core/config/ConfigFile.h"

namespace recovery {

Result<void> TWideMemIniFile::LoadFromFile(const std::filesystem::path& FileName) {
    Ini.Sections.clear();
    Result<std::string> bytes = ReadConfigFile(FileName);
    if (!bytes.Ok()) {
        return bytes.Error();
    }
    Ini.Parse(DecodeTextBytes(bytes.Value()));
    return {};
}

std::size_t TWideMemIniFile::SectionLineCount(std::u16string_view Section) const {
    const auto* found = Ini.FindSection(Section);
    return found == nullptr ? 0 : found->Lines.size();
}

const std::vector<std::u16string>* TWideMemIniFile::SectionLines(std::u16string_view Section) const {
    const auto* found = Ini.FindSection(Section);
    return found == nullptr ? nullptr : &found->Lines;
}

Result<void> TWideMemIniFile::SaveToFile(const std::filesystem::path& FileName) const {
    const std::u16string text = Ini.Serialise(true);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return WriteFileReplacing(FileName, bytes);
}

} // namespace recovery
