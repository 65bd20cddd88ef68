#include "core/config/MailViewer.h"

#include "core/startup/NativeText.h"

#include <cctype>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace recovery {

namespace {

std::string AbsoluteText(const std::filesystem::path& Path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    return PathToUtf8(error ? Path : absolute.lexically_normal());
}

bool HasControl(std::string_view Text) {
    for (char c : Text) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            return true;
        }
    }
    return false;
}

} // namespace

Result<std::filesystem::path> MailViewerProgram(const std::filesystem::path& ProgramDir,
                                                std::string_view Setting) {
    std::string setting(Setting.empty() ? std::string_view("mailviewer") : Setting);
    if (HasControl(setting)) {
        return MakeError(TErrorCode::InvalidArgument, "mailviewerpath holds control characters");
    }
    // The configuration may write Windows separators; both split components.
    for (char& c : setting) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (setting.front() == '/' || setting.find(':') != std::string::npos) {
        return MakeError(TErrorCode::InvalidArgument, "mailviewerpath must lie below the program folder");
    }
    std::filesystem::path relative;
    std::size_t start = 0;
    while (start <= setting.size()) {
        const std::size_t end = std::min(setting.find('/', start), setting.size());
        const std::string part = setting.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return MakeError(TErrorCode::InvalidArgument,
                             "mailviewerpath has an empty, \".\" or \"..\" part");
        }
        relative /= PathFromUtf8(part);
        start = end + 1;
    }
    return ProgramDir / relative;
}

bool MailViewerInstalled(const std::filesystem::path& Program) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(Program, error)) {
        return false;
    }
#ifdef _WIN32
    return true;
#else
    return ::access(Program.c_str(), X_OK) == 0;
#endif
}

std::vector<std::string> MountPointArguments(const std::filesystem::path& Program,
                                             const std::filesystem::path& MountPoint) {
    return {PathToUtf8(Program), AbsoluteText(MountPoint)};
}

std::vector<std::string> EmailRecoveryArguments(const std::filesystem::path& Program, bool RemovableOnly,
                                                std::string_view LanguageCode) {
    std::vector<std::string> words{PathToUtf8(Program)};
    if (RemovableOnly) {
        words.emplace_back("-showremovableonly");
    }
    words.emplace_back("-lang");
    words.emplace_back(LanguageCode);
    return words;
}

std::vector<std::string> MailboxArguments(const std::filesystem::path& Program, bool RemovableOnly,
                                          std::string_view LanguageCode,
                                          const std::filesystem::path& Mailbox) {
    std::vector<std::string> words = EmailRecoveryArguments(Program, RemovableOnly, LanguageCode);
    words.emplace_back("-mailbox");
    words.push_back(AbsoluteText(Mailbox));
    return words;
}

bool IsMailboxName(std::u16string_view Name) {
    const std::size_t dot = Name.rfind(u'.');
    if (dot == std::u16string_view::npos || Name.size() - dot != 4) {
        return false;
    }
    std::string extension;
    for (const char16_t c : Name.substr(dot + 1)) {
        extension += c < 128 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '?';
    }
    return extension == "DBX" || extension == "PST" || extension == "MBX" || extension == "BMF" ||
           extension == "EML";
}

bool IsWebAddress(std::string_view Address) {
    auto startsWith = [Address](std::string_view Prefix) {
        if (Address.size() < Prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < Prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(Address[i])) != Prefix[i]) {
                return false;
            }
        }
        return true;
    };
    std::size_t rest = 0;
    if (startsWith("https://")) {
        rest = 8;
    } else if (startsWith("http://")) {
        rest = 7;
    } else {
        return false;
    }
    for (char c : Address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127 || c == '"' || c == '\'' || c == '\\' || c == '`') {
            return false;
        }
    }
    // A host: at least one character before the path, port, query or fragment.
    const std::size_t hostEnd = Address.find_first_of("/?#:", rest);
    const std::size_t hostLength = (hostEnd == std::string_view::npos ? Address.size() : hostEnd) - rest;
    const std::string_view host = Address.substr(rest, hostLength);
    return !host.empty() && host.find('@') == std::string_view::npos;
}

} // namespace recovery
