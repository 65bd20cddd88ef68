#include "core/startup/InstanceGuard.h"

#include "core/startup/platform/win32/WinApi.h"

#include <string>
#include <windows.h>

namespace recovery {

// The mutex stays owned and open until the process ends; the system drops it then. Releasing it
// earlier would let a second copy start while this one still runs.
TInstanceGuard::~TInstanceGuard() = default;

Result<bool> TInstanceGuard::Acquire(const std::string& Name) {
    if (Owned) {
        return true;
    }
    std::wstring wideName;
    if (Name.empty() || !win32::ToWide(Name, wideName)) {
        return MakeError(TErrorCode::InvalidArgument, "instance: invalid guard name '" + Name + "'");
    }
    // No attributes: the object gets this process token's default access list, which admits this user
    // (and the system) only.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wideName.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // A guard of that name made by another user (or an object of another kind) cannot be opened:
        // some other copy holds the name, so this one is not the first.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE) {
            return false;
        }
        return MakeError(TErrorCode::IoError,
                         "instance: CreateMutexW(" + Name + ") failed: " + win32::SystemErrorText(error));
    }
    if (error == ERROR_ALREADY_EXISTS) {
        // The handle reaches the other copy's mutex without owning it; it is of no use here.
        CloseHandle(mutex);
        return false;
    }
    Handle = mutex;
    Owned = true;
    return true;
}

Result<std::string> GetRuntimeFolder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        length = GetTempPathW(MAX_PATH + 1, buffer);
        if (length == 0 || length > MAX_PATH) {
            return MakeError(TErrorCode::NotFound, "runtime folder: neither LOCALAPPDATA nor a temporary "
                                                   "folder is known: " +
                                                       win32::LastErrorText());
        }
    }
    std::wstring folder(buffer, length);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return MakeError(TErrorCode::NotFound,
                         "runtime folder: " + win32::FromWide(folder) + " is not a folder");
    }
    return win32::FromWide(folder);
}

} // namespace recovery
