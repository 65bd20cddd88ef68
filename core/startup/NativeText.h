// Text at the edges of the program: file-system paths and environment values. Inside, text is UTF-8
// (std::string) or UTF-16 (std::u16string); a path is built only through these helpers, never from
// path::string() or a char* in the system's ANSI code page, so a wrong use is easy to find.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace recovery {

// A path from UTF-8 text. On Windows the text becomes UTF-16 (invalid bytes as U+FFFD); elsewhere
// the bytes are taken as they are.
std::filesystem::path PathFromUtf8(std::string_view Utf8);
// A path from UTF-16 text (a name from a disk, a wide system call).
std::filesystem::path PathFromUtf16(std::u16string_view Utf16);
// A path as UTF-8 text for messages, logs, JSON and session files. On Windows an unpaired surrogate
// becomes U+FFFD; elsewhere the bytes are returned as they are. Never throws.
std::string PathToUtf8(const std::filesystem::path& Path);
// A path as UTF-16 text (the session files' image names). On Windows the system's own text, unchanged;
// elsewhere bytes that are no UTF-8 become U+FFFD.
std::u16string PathToUtf16(const std::filesystem::path& Path);
// The value of an environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> EnvironmentUtf8(const char* Name);

} // namespace recovery
