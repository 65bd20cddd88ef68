#include "core/config/SettingsBackend.h"

#include "core/config/ConfigFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <cstdlib>

namespace recovery {

const char* RootKeyName(TRootKey Root) {
    switch (Root) {
    case TRootKey::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case TRootKey::CurrentUser:
        return "HKEY_CURRENT_USER";
    case TRootKey::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case TRootKey::Users:
        return "HKEY_USERS";
    case TRootKey::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_CURRENT_USER";
}

TIniFileBackend::TIniFileBackend(std::filesystem::path FileName) : File(std::move(FileName)) {
    Result<std::string> text = ReadConfigFile(File);
    if (text.Ok()) {
        std::string_view content = text.Value();
        if (content.substr(0, 3) == "\xEF\xBB\xBF") {
            content.remove_prefix(3);
        }
        Ini.Parse(content);
    } else if (text.Error().Code != TErrorCode::NotFound) {
        LogMsg(Format("IniRegistryFile: %s, starting empty", {text.Error().Message}));
    }
}

bool TIniFileBackend::OpenKey(TRootKey Root, const std::string& Key, bool CanCreate) {
    Section = std::string(RootKeyName(Root)) + "\\" + Key;
    const auto* found = Ini.FindSection(Section);
    return CanCreate || (found != nullptr && !found->Lines.empty());
}

bool TIniFileBackend::ValueExists(const std::string& Name) const {
    return !Section.empty() && Ini.Value(Section, Name).has_value();
}

std::optional<std::int32_t> TIniFileBackend::ReadInteger(const std::string& Name) const {
    if (Section.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> value = Ini.Value(Section, Name);
    return value ? ParseIniInteger<char>(*value) : std::nullopt;
}

std::optional<std::string> TIniFileBackend::ReadString(const std::string& Name) const {
    return Section.empty() ? std::nullopt : Ini.Value(Section, Name);
}

std::optional<std::vector<std::uint8_t>> TIniFileBackend::ReadBinary(const std::string& Name) const {
    const std::optional<std::string> text = ReadString(Name);
    if (!text || text->size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text->size() / 2);
    for (std::size_t i = 0; i < text->size(); i += 2) {
        const int high = nibble((*text)[i]);
        const int low = nibble((*text)[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

bool TIniFileBackend::WriteInteger(const std::string& Name, std::int32_t Value) {
    return WriteString(Name, std::to_string(Value));
}

bool TIniFileBackend::WriteString(const std::string& Name, const std::string& Value) {
    if (Section.empty()) {
        return false;
    }
    // A line break in a value would start a new line of the file: values stay on their line.
    std::string value = Value;
    for (char& c : value) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    Ini.WriteString(Section, Name, value);
    Dirty = true;
    return true;
}

bool TIniFileBackend::WriteBinary(const std::string& Name, const std::vector<std::uint8_t>& Value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : Value) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 15]);
    }
    return WriteString(Name, text);
}

Result<void> TIniFileBackend::Flush() {
    if (!Dirty) {
        return {};
    }
    std::error_code error;
    if (File.has_parent_path()) {
        std::filesystem::create_directories(File.parent_path(), error);
        if (error) {
            return MakeError(TErrorCode::IoError,
                             Format("%s: %s", {PathToUtf8(File.parent_path()), error.message()}));
        }
    }
    Result<void> written = WriteFileReplacing(File, Ini.Serialise(false));
    if (written.Ok()) {
        Dirty = false;
    }
    return written;
}

std::string SafeKeyLevel(const std::string& Level) {
    std::string safe;
    for (char c : Level) {
        const auto byte = static_cast<unsigned char>(c);
        safe.push_back(byte < 32 || c == '/' || c == '\\' || byte == 127 ? '_' : c);
    }
    if (safe.empty() || safe == "." || safe == "..") {
        return "_";
    }
    return std::string(CutUtf8(safe, 255));
}

std::filesystem::path UserOptionsFile(const std::string& Key) {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The base directory specification ignores a relative XDG_CONFIG_HOME.
    if (config != nullptr && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") / ".config";
    }
    std::size_t start = 0;
    bool any = false;
    while (start <= Key.size()) {
        std::size_t end = Key.find('\\', start);
        if (end == std::string::npos) {
            end = Key.size();
        }
        if (end > start) {
            base /= SafeKeyLevel(Key.substr(start, end - start));
            any = true;
        }
        start = end + 1;
    }
    if (!any) {
        base /= "_";
    }
    return base / "options.ini";
}

} // namespace recovery
