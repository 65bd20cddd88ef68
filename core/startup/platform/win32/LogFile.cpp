#include "core/startup/LogFile.h"

#include "core/startup/platform/win32/WinApi.h"

#include <aclapi.h>
#include <string>
#include <vector>
#include <windows.h>

namespace recovery {

namespace {

TError LogError(const std::string& Text) {
    return MakeError(TErrorCode::IoError, "log: " + Text);
}

// A log of ours belongs to this user (or, for an elevated administrator, to the group that owns what it
// creates); a file someone else owns in a shared folder is not replaced.
bool OwnedByThisUser(HANDLE File) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<unsigned char> userStorage;
    std::vector<unsigned char> ownerStorage;
    const PSID user = win32::TokenSid(TokenUser, userStorage);
    const PSID defaultOwner = win32::TokenSid(TokenOwner, ownerStorage);
    const bool ours =
        owner != nullptr && ((user != nullptr && EqualSid(owner, user) != FALSE) ||
                             (defaultOwner != nullptr && EqualSid(owner, defaultOwner) != FALSE));
    LocalFree(descriptor);
    return ours;
}

} // namespace

TLogFile::~TLogFile() {
    (void)Close();
}

Result<void> TLogFile::Create(const std::string& Path) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Handle != nullptr) {
        CloseHandle(Handle);
        Handle = nullptr;
    }
    std::wstring widePath;
    if (Path.empty() || !win32::ToWide(Path, widePath)) {
        return LogError("invalid file name '" + Path + "'");
    }
    // OPEN_ALWAYS keeps an existing file's content until this open has succeeded: share-read-only makes
    // the open fail while another process writes the file, so a log in use is never truncated. The
    // reparse-point flag opens a link itself instead of its target, and the link is then refused.
    win32::TWinHandle file(CreateFileW(widePath.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                                       nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return LogError(Path + " is in use by another process");
        }
        return LogError("cannot open " + Path + ": " + win32::SystemErrorText(error));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file.Get(), &information) == FALSE) {
        return LogError("cannot examine " + Path + ": " + win32::LastErrorText());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return LogError(Path + " is a link; refusing to write through it");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return LogError(Path + " is not a regular file");
    }
    // A second name of the file would carry our truncation to wherever that name lies.
    if (information.nNumberOfLinks > 1) {
        return LogError(Path + " has more than one name; refusing to replace it");
    }
    if (!OwnedByThisUser(file.Get())) {
        return LogError(Path + " belongs to another user");
    }
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) == FALSE ||
        SetEndOfFile(file.Get()) == FALSE) {
        return LogError("cannot empty " + Path + ": " + win32::LastErrorText());
    }
    Handle = file.Release();
    return {};
}

Result<void> TLogFile::WriteLine(std::string_view Line) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Handle == nullptr) {
        return LogError("no file is open");
    }
    std::string record;
    record.reserve(Line.size() + 2);
    record.append(Line);
    record.append("\r\n");
    if (record.size() > MAXDWORD) {
        return LogError("line too long");
    }
    // One WriteFile per line, so a reader never sees half a line of ours.
    DWORD written = 0;
    if (WriteFile(Handle, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) == FALSE) {
        return LogError("write failed: " + win32::LastErrorText());
    }
    if (written != record.size()) {
        return LogError("short write");
    }
    return {};
}

Result<void> TLogFile::Close() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Handle == nullptr) {
        return {};
    }
    HANDLE handle = Handle;
    Handle = nullptr;
    if (CloseHandle(handle) == FALSE) {
        return LogError("close failed: " + win32::LastErrorText());
    }
    return {};
}

bool TLogFile::IsOpen() const {
    return Handle != nullptr;
}

} // namespace recovery
