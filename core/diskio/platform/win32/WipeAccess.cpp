#include "core/diskio/WipeAccess.h"

#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <algorithm>
#include <utility>
#include <windows.h>

namespace recovery {

namespace {

TError Failed(TWipeError& Error, const std::string& What) {
    Error.Code = static_cast<int>(::GetLastError());
    wchar_t buffer[512] = {};
    ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(Error.Code), 0, buffer, 511, nullptr);
    std::u16string text(reinterpret_cast<const char16_t*>(buffer));
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
        text.pop_back();
    }
    Error.Text = ToUtf8(text);
    return MakeError(TErrorCode::IoError, What + ": " + Error.Text);
}

TError Refused(TWipeError& Error, int Code, const std::string& What) {
    Error.Code = Code;
    Error.Text = What;
    return MakeError(TErrorCode::InvalidArgument, What);
}

std::wstring Wide(const std::u16string& Text) {
    return std::wstring(Text.begin(), Text.end());
}

} // namespace

bool IsWipeableName(const std::u16string& Name) {
    return !Name.empty() && Name != u"." && Name != u".." &&
           Name.find_first_of(u"/\\:") == std::u16string::npos && Name.find(u'\0') == std::u16string::npos;
}

TWipeFile::TWipeFile(TWipeFile&& Other) noexcept
    : Size(Other.Size), Inode(Other.Inode), Volume(Other.Volume), MayKeepOldData(Other.MayKeepOldData),
      Handle(std::exchange(Other.Handle, nullptr)) {}

TWipeFile& TWipeFile::operator=(TWipeFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        Size = Other.Size;
        Inode = Other.Inode;
        Volume = Other.Volume;
        MayKeepOldData = Other.MayKeepOldData;
        Handle = std::exchange(Other.Handle, nullptr);
    }
    return *this;
}

TWipeFile::~TWipeFile() {
    Close();
}

void TWipeFile::Keep() {
    if (Handle != nullptr) {
        FILE_DISPOSITION_INFO keep{};
        keep.DeleteFile = FALSE;
        ::SetFileInformationByHandle(Handle, FileDispositionInfo, &keep, sizeof keep);
    }
}

// The file was opened for deletion on close: closing the handle removes it.
void TWipeFile::Close() {
    if (Handle != nullptr) {
        ::FlushFileBuffers(Handle);
        ::CloseHandle(Handle);
        Handle = nullptr;
    }
}

Result<void> TWipeFile::WriteAt(std::int64_t Offset, std::span<const std::uint8_t> Bytes, TWipeError& Error) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        OVERLAPPED at{};
        const auto position = static_cast<std::uint64_t>(Offset) + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Bytes.size() - done, 0x40000000));
        if (!::WriteFile(Handle, Bytes.data() + done, want, &written, &at) || written == 0) {
            return Failed(Error, "write");
        }
        done += written;
    }
    return {};
}

TWipeFolder::TWipeFolder(TWipeFolder&& Other) noexcept : Volume(Other.Volume), Path(std::move(Other.Path)) {}

TWipeFolder& TWipeFolder::operator=(TWipeFolder&& Other) noexcept {
    Volume = Other.Volume;
    Path = std::move(Other.Path);
    return *this;
}

TWipeFolder::~TWipeFolder() = default;

Result<TWipeFolder> TWipeFolder::OpenRoot(const std::filesystem::path& MountPoint, TWipeError& Error) {
    const DWORD attributes = ::GetFileAttributesW(MountPoint.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Failed(Error, PathToUtf8(MountPoint));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Refused(Error, ERROR_DIRECTORY, PathToUtf8(MountPoint) + " is not a folder");
    }
    TWipeFolder folder;
    folder.Path = MountPoint.native(); // the native form on Windows is UTF-16
    if (!folder.Path.empty() && folder.Path.back() != L'\\') {
        folder.Path += L'\\';
    }
    return folder;
}

Result<TWipeFolder> TWipeFolder::OpenFolder(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, ERROR_INVALID_NAME, "not a single name");
    }
    const std::wstring path = Path + Wide(Name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Failed(Error, ToUtf8(Name));
    }
    // Junctions, links and mounted volumes are reparse points: never entered.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Refused(Error, ERROR_CANT_ACCESS_FILE, ToUtf8(Name) + " is a link or not a folder");
    }
    TWipeFolder folder;
    folder.Path = path + L'\\';
    folder.Volume = Volume;
    return folder;
}

Result<TWipeFile> TWipeFolder::OpenFile(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, ERROR_INVALID_NAME, "not a single name");
    }
    const std::wstring path = Path + Wide(Name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Failed(Error, ToUtf8(Name));
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Refused(Error, ERROR_CANT_ACCESS_FILE, ToUtf8(Name) + " is a link; it is not followed");
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE handle = ::CreateFileW(
        path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_WRITE_THROUGH | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        TError error = Failed(Error, ToUtf8(Name));
        ::SetFileAttributesW(path.c_str(), attributes);
        return error;
    }
    TWipeFile file;
    file.Handle = handle;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        file.Keep();
        file.Close();
        ::SetFileAttributesW(path.c_str(), attributes);
        return Refused(Error, ERROR_CANT_ACCESS_FILE, ToUtf8(Name) + " is a link; it is not followed");
    }
    file.Size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    file.Inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    file.Volume = info.dwVolumeSerialNumber;
    file.MayKeepOldData =
        (info.dwFileAttributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE)) != 0;
    return file;
}

// A wiped file went with its handle; a file left alone (a mismatch) was never opened for writing.
Result<void> TWipeFolder::RemoveFile(const std::u16string& Name, TWipeError& Error) const {
    (void)Name;
    (void)Error;
    return {};
}

Result<void> TWipeFolder::RemoveFolder(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, ERROR_INVALID_NAME, "not a single name");
    }
    if (!::RemoveDirectoryW((Path + Wide(Name)).c_str())) {
        return Failed(Error, ToUtf8(Name));
    }
    return {};
}

Result<std::filesystem::path> MountPointOfPartition(const std::string& DeviceNode,
                                                    const std::string& MountInfo) {
    (void)MountInfo;
    // "\\.\X:" names drive X: its root is the mount point.
    if (DeviceNode.size() == 6 && DeviceNode.compare(0, 4, "\\\\.\\") == 0 && DeviceNode[5] == ':') {
        return std::filesystem::path(DeviceNode.substr(4) + "\\");
    }
    return MakeError(TErrorCode::InvalidArgument, DeviceNode + " is not a drive letter");
}

} // namespace recovery
