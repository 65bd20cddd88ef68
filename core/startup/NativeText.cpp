#include "core/startup/NativeText.h"

#include "core/startup/Format.h"

#include <cstdlib>

namespace recovery {

#ifdef _WIN32
// wchar_t is a 16-bit UTF-16 code unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::filesystem::path PathFromUtf8(std::string_view Utf8) {
    return PathFromUtf16(ToUtf16(Utf8));
}

std::filesystem::path PathFromUtf16(std::u16string_view Utf16) {
    return std::filesystem::path(std::wstring(Utf16.begin(), Utf16.end()));
}

std::string PathToUtf8(const std::filesystem::path& Path) {
    const std::wstring& native = Path.native();
    return ToUtf8(std::u16string(native.begin(), native.end()));
}

std::u16string PathToUtf16(const std::filesystem::path& Path) {
    const std::wstring& native = Path.native();
    return std::u16string(native.begin(), native.end());
}

std::optional<std::string> EnvironmentUtf8(const char* Name) {
    const std::u16string name = ToUtf16(Name);
    const std::wstring wideName(name.begin(), name.end());
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::wstring_view text(value);
    return ToUtf8(std::u16string(text.begin(), text.end()));
}
#else
std::filesystem::path PathFromUtf8(std::string_view Utf8) {
    return std::filesystem::path(std::string(Utf8));
}

std::filesystem::path PathFromUtf16(std::u16string_view Utf16) {
    return std::filesystem::path(ToUtf8(Utf16));
}

std::string PathToUtf8(const std::filesystem::path& Path) {
    return Path.native();
}

std::u16string PathToUtf16(const std::filesystem::path& Path) {
    return ToUtf16(Path.native());
}

std::optional<std::string> EnvironmentUtf8(const char* Name) {
    const char* value = std::getenv(Name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}
#endif

} // namespace recovery
