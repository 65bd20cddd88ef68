// Small pieces every Windows port shares: strict UTF-8 to UTF-16 conversion for the *W calls (the core
// keeps text as UTF-8), the way back, the system's wording of an error code, and an owner that closes a
// kernel handle exactly once.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace recovery::win32 {

// Fails on text that is not valid UTF-8 or holds a NUL, so a damaged name never opens another object.
inline bool ToWide(std::string_view Text, std::wstring& Wide) {
    Wide.clear();
    if (Text.empty()) {
        return true;
    }
    if (Text.size() > static_cast<std::size_t>(INT_MAX) || Text.find('\0') != std::string_view::npos) {
        return false;
    }
    const int length = static_cast<int>(Text.size());
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return false;
    }
    Wide.resize(static_cast<std::size_t>(wideLength));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), length, Wide.data(), wideLength) ==
           wideLength;
}

// Unpaired surrogates become U+FFFD; the result is for logs and listings, never for reopening.
inline std::string FromWide(std::wstring_view Wide) {
    if (Wide.empty() || Wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(Wide.size());
    const int narrowLength =
        WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (narrowLength <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, text.data(), narrowLength, nullptr, nullptr);
    return text;
}

// "Access is denied (error 5)": the system's sentence without its line break, and the code.
inline std::string SystemErrorText(DWORD Code) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code,
                                  0, buffer, static_cast<DWORD>(sizeof(buffer) / sizeof(buffer[0])), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L'.' || buffer[length - 1] == L' ')) {
        --length;
    }
    std::string text = length > 0 ? FromWide(std::wstring_view(buffer, length)) : std::string("system error");
    return text + " (error " + std::to_string(Code) + ")";
}

inline std::string LastErrorText() {
    return SystemErrorText(GetLastError());
}

// The SID of this process's user (TokenUser) or of the default owner of objects it creates (TokenOwner,
// which is the administrators group for an elevated administrator). Storage holds the token's answer,
// which the returned SID points into.
inline PSID TokenSid(TOKEN_INFORMATION_CLASS Kind, std::vector<unsigned char>& Storage) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
        return nullptr;
    }
    DWORD needed = 0;
    GetTokenInformation(token, Kind, nullptr, 0, &needed);
    PSID sid = nullptr;
    if (needed > 0) {
        Storage.assign(needed, 0);
        if (GetTokenInformation(token, Kind, Storage.data(), needed, &needed) != FALSE) {
            // Both answers begin with the SID pointer (TOKEN_USER's SID_AND_ATTRIBUTES, TOKEN_OWNER).
            sid = Kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(Storage.data())->User.Sid
                                    : reinterpret_cast<TOKEN_OWNER*>(Storage.data())->Owner;
        }
    }
    CloseHandle(token);
    return sid != nullptr && IsValidSid(sid) != FALSE ? sid : nullptr;
}

// Owns one kernel handle. Both "no handle" spellings of the API (null and INVALID_HANDLE_VALUE) count as
// empty, so callers test Valid() whatever the call returned.
class TWinHandle {
public:
    TWinHandle() = default;
    explicit TWinHandle(HANDLE Handle) : Value(Handle == INVALID_HANDLE_VALUE ? nullptr : Handle) {}
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;
    TWinHandle(TWinHandle&& Other) noexcept : Value(Other.Release()) {}
    TWinHandle& operator=(TWinHandle&& Other) noexcept {
        if (this != &Other) {
            Reset(Other.Release());
        }
        return *this;
    }
    ~TWinHandle() { Reset(); }

    HANDLE Get() const { return Value; }
    bool Valid() const { return Value != nullptr; }
    // Closes the handle held so far; false when the system refused to close it.
    bool Reset(HANDLE Handle = nullptr) {
        bool closed = true;
        if (Value != nullptr) {
            closed = CloseHandle(Value) != FALSE;
        }
        Value = Handle == INVALID_HANDLE_VALUE ? nullptr : Handle;
        return closed;
    }
    // Gives the handle up without closing it (for objects that live as long as the process).
    HANDLE Release() {
        HANDLE handle = Value;
        Value = nullptr;
        return handle;
    }

private:
    HANDLE Value = nullptr;
};

} // namespace recovery::win32
