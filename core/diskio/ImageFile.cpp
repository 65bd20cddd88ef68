#include "core/diskio/ImageFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <system_error>

namespace recovery {

namespace {

#ifdef _WIN32
constexpr int OpenBinary = O_BINARY;
constexpr int OpenNoFollow = 0;
constexpr int OpenCloseExec = 0;
#else
constexpr int OpenBinary = 0;
constexpr int OpenNoFollow = O_NOFOLLOW;
constexpr int OpenCloseExec = O_CLOEXEC;
#endif

std::string ErrnoText(int Error) {
    return std::strerror(Error);
}

TError FileError(const std::filesystem::path& Path, const std::string& What) {
    return MakeError(TErrorCode::IoError, Format("%s: %s", {PathToUtf8(Path), What}));
}

int OpenPath(const std::filesystem::path& Path, int Flags, int Mode) {
#ifdef _WIN32
    return _wopen(Path.c_str(), Flags, Mode);
#else
    return open(Path.c_str(), Flags, Mode);
#endif
}

bool IsRegularFd(int Fd) {
    struct stat info {};
    return fstat(Fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TImageFile::TImageFile(TImageFile&& Other) noexcept : Fd(Other.Fd) {
    Other.Fd = -1;
}

TImageFile& TImageFile::operator=(TImageFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        Fd = Other.Fd;
        Other.Fd = -1;
    }
    return *this;
}

TImageFile::~TImageFile() {
    Close();
}

void TImageFile::Close() {
    if (Fd >= 0) {
#ifdef _WIN32
        _close(Fd);
#else
        close(Fd);
#endif
        Fd = -1;
    }
}

Result<TImageFile> TImageFile::OpenRead(const std::filesystem::path& Path) {
    const int fd = OpenPath(Path, O_RDONLY | OpenBinary | OpenCloseExec, 0);
    if (fd < 0) {
        return FileError(Path, ErrnoText(errno));
    }
    TImageFile file(fd);
    if (!IsRegularFd(fd)) {
        return FileError(Path, "not a regular file");
    }
    return file;
}

Result<TImageFile> TImageFile::OpenReadWrite(const std::filesystem::path& Path) {
    const int fd = OpenPath(Path, O_RDWR | OpenBinary | OpenNoFollow | OpenCloseExec, 0);
    if (fd < 0) {
        return FileError(Path, ErrnoText(errno));
    }
    TImageFile file(fd);
    if (!IsRegularFd(fd)) {
        return FileError(Path, "not a regular file");
    }
    return file;
}

Result<TImageFile> TImageFile::Create(const std::filesystem::path& Path, bool Replace) {
    const TPathKind kind = GetPathKind(Path);
    if (kind != TPathKind::Missing && kind != TPathKind::Regular) {
        return FileError(Path, "exists and is not a regular file");
    }
    if (kind == TPathKind::Regular && !Replace) {
        return FileError(Path, "exists");
    }
    // O_EXCL for a new file and O_NOFOLLOW for a replaced one: a link planted between the check and
    // the open is refused by the system, not followed.
    const int flags = O_WRONLY | O_CREAT | OpenBinary | OpenNoFollow | OpenCloseExec |
                      (kind == TPathKind::Missing ? O_EXCL : O_TRUNC);
    const int fd = OpenPath(Path, flags, 0644);
    if (fd < 0) {
        return FileError(Path, ErrnoText(errno));
    }
    TImageFile file(fd);
    if (!IsRegularFd(fd)) {
        return FileError(Path, "not a regular file");
    }
    return file;
}

std::int64_t TImageFile::ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
    if (Fd < 0 || Offset < 0) {
        return -1;
    }
    std::size_t done = 0;
    while (done < Buffer.size()) {
        const std::size_t want = std::min<std::size_t>(Buffer.size() - done, 1u << 30);
        const std::int64_t at = Offset + static_cast<std::int64_t>(done);
#ifdef _WIN32
        if (_lseeki64(Fd, at, SEEK_SET) != at) {
            return -1;
        }
        const int got = _read(Fd, Buffer.data() + done, static_cast<unsigned>(want));
#else
        const ssize_t got = pread(Fd, Buffer.data() + done, want, static_cast<off_t>(at));
#endif
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool TImageFile::WriteAt(std::int64_t Offset, std::span<const std::uint8_t> Buffer) {
    if (Fd < 0 || Offset < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < Buffer.size()) {
        const std::size_t want = std::min<std::size_t>(Buffer.size() - done, 1u << 30);
        const std::int64_t at = Offset + static_cast<std::int64_t>(done);
#ifdef _WIN32
        if (_lseeki64(Fd, at, SEEK_SET) != at) {
            return false;
        }
        const int put = _write(Fd, Buffer.data() + done, static_cast<unsigned>(want));
#else
        const ssize_t put = pwrite(Fd, Buffer.data() + done, want, static_cast<off_t>(at));
#endif
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (put == 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::int64_t TImageFile::Size() {
    if (Fd < 0) {
        return -1;
    }
#ifdef _WIN32
    struct _stat64 info {};
    return _fstat64(Fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
#else
    struct stat info {};
    return fstat(Fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
#endif
}

TPathKind GetPathKind(const std::filesystem::path& Path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(Path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return TPathKind::Missing;
    }
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        return TPathKind::Regular;
    case std::filesystem::file_type::symlink:
        return TPathKind::Link;
    case std::filesystem::file_type::directory:
        return TPathKind::Directory;
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return TPathKind::Device;
    default:
        return TPathKind::Other;
    }
}

bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B) {
#ifndef _WIN32
    // The library's equivalent() refuses two device nodes: they are the same when they name one device.
    struct stat a {};
    struct stat b {};
    if (::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 &&
        (S_ISBLK(a.st_mode) || S_ISCHR(a.st_mode)) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT)) {
        return a.st_rdev == b.st_rdev;
    }
#endif
    std::error_code error;
    const bool same = std::filesystem::equivalent(A, B, error);
    return !error && same;
}

#ifdef _WIN32
bool OnSamePhysicalDisk(const std::filesystem::path&, const std::filesystem::path&) {
    return false;
}
#else
namespace {

// The sysfs name of the whole disk a block device number belongs to, "" when unknown.
std::string WholeDiskOf(dev_t Device) {
    const std::string link = Format(
        "/sys/dev/block/%u:%u", {static_cast<unsigned>(major(Device)), static_cast<unsigned>(minor(Device))});
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(link, error);
    if (error) {
        return {};
    }
    // A partition's folder holds a "partition" attribute and sits inside its disk's folder.
    if (std::filesystem::exists(target / "partition", error)) {
        target = target.parent_path();
    }
    return PathToUtf8(target.filename());
}

} // namespace

bool OnSamePhysicalDisk(const std::filesystem::path& Target, const std::filesystem::path& SourceNode) {
    struct stat source {};
    if (stat(SourceNode.c_str(), &source) != 0 || !S_ISBLK(source.st_mode)) {
        return false;
    }
    std::filesystem::path folder = Target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    struct stat target {};
    if (stat(folder.c_str(), &target) != 0) {
        return false;
    }
    if (target.st_dev == source.st_rdev) {
        return true;
    }
    const std::string sourceDisk = WholeDiskOf(source.st_rdev);
    return !sourceDisk.empty() && sourceDisk == WholeDiskOf(target.st_dev);
}
#endif

} // namespace recovery
