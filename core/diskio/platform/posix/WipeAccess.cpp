#include "core/diskio/WipeAccess.h"

#include "core/diskio/platform/posix/Sysfs.h"
#include "core/startup/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace recovery {

namespace {

TError Failed(TWipeError& Error, const std::string& What) {
    Error.Code = errno;
    Error.Text = std::strerror(errno);
    return MakeError(TErrorCode::IoError, What + ": " + Error.Text);
}

TError Refused(TWipeError& Error, int Code, const std::string& What) {
    Error.Code = Code;
    Error.Text = std::strerror(Code);
    return MakeError(TErrorCode::InvalidArgument, What);
}

// Volumes whose files keep old blocks when overwritten in place (copy-on-write).
bool IsCopyOnWrite(int Fd) {
    struct statfs info {};
    if (::fstatfs(Fd, &info) != 0) {
        return false;
    }
    constexpr long btrfs = 0x9123683E;
    constexpr long zfs = 0x2FC12FC1;
    constexpr long bcachefs = static_cast<long>(0xCA451A4E);
    return info.f_type == btrfs || info.f_type == zfs || info.f_type == bcachefs;
}

} // namespace

bool IsWipeableName(const std::u16string& Name) {
    return !Name.empty() && Name != u"." && Name != u".." && Name.find(u'/') == std::u16string::npos &&
           Name.find(u'\0') == std::u16string::npos;
}

TWipeFile::TWipeFile(TWipeFile&& Other) noexcept
    : Size(Other.Size), Inode(Other.Inode), Volume(Other.Volume), MayKeepOldData(Other.MayKeepOldData),
      Fd(std::exchange(Other.Fd, -1)) {}

TWipeFile& TWipeFile::operator=(TWipeFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        Size = Other.Size;
        Inode = Other.Inode;
        Volume = Other.Volume;
        MayKeepOldData = Other.MayKeepOldData;
        Fd = std::exchange(Other.Fd, -1);
    }
    return *this;
}

TWipeFile::~TWipeFile() {
    Close();
}

// Removal is a separate step here: nothing to cancel.
void TWipeFile::Keep() {}

void TWipeFile::Close() {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

Result<void> TWipeFile::WriteAt(std::int64_t Offset, std::span<const std::uint8_t> Bytes, TWipeError& Error) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::pwrite(Fd, Bytes.data() + done, Bytes.size() - done,
                                   static_cast<off_t>(Offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return Failed(Error, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(Fd) != 0) {
        return Failed(Error, "fdatasync");
    }
    return {};
}

TWipeFolder::TWipeFolder(TWipeFolder&& Other) noexcept
    : Volume(Other.Volume), Fd(std::exchange(Other.Fd, -1)) {}

TWipeFolder& TWipeFolder::operator=(TWipeFolder&& Other) noexcept {
    if (this != &Other) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        Volume = Other.Volume;
        Fd = std::exchange(Other.Fd, -1);
    }
    return *this;
}

TWipeFolder::~TWipeFolder() {
    if (Fd >= 0) {
        ::close(Fd);
    }
}

Result<TWipeFolder> TWipeFolder::OpenRoot(const std::filesystem::path& MountPoint, TWipeError& Error) {
    const int fd = ::open(MountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Failed(Error, MountPoint.string());
    }
    TWipeFolder folder;
    folder.Fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return Failed(Error, MountPoint.string());
    }
    folder.Volume = info.st_dev;
    return folder;
}

Result<TWipeFolder> TWipeFolder::OpenFolder(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, EINVAL, "not a single name");
    }
    const std::string name = ToUtf8(Name);
    const int fd = ::openat(Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Failed(Error, name);
    }
    TWipeFolder folder;
    folder.Fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return Failed(Error, name);
    }
    folder.Volume = info.st_dev;
    if (folder.Volume != Volume) {
        return Refused(Error, EXDEV, name + ": another volume is mounted there");
    }
    return folder;
}

Result<TWipeFile> TWipeFolder::OpenFile(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, EINVAL, "not a single name");
    }
    const std::string name = ToUtf8(Name);
    struct stat before {};
    if (::fstatat(Fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return Failed(Error, name);
    }
    if (S_ISLNK(before.st_mode)) {
        return Refused(Error, ELOOP, name + " is a link; it is not followed");
    }
    if (!S_ISREG(before.st_mode)) {
        return Refused(Error, EINVAL, name + " is not a regular file");
    }
    // A read-only file is made writable for the pass (the normal attribute), restored if it cannot open.
    const bool madeWritable = (before.st_mode & S_IWUSR) == 0;
    if (madeWritable && ::fchmodat(Fd, name.c_str(), (before.st_mode & 07777) | S_IWUSR, 0) != 0) {
        return Failed(Error, name);
    }
    const auto restore = [&] {
        if (madeWritable) {
            ::fchmodat(Fd, name.c_str(), before.st_mode & 07777, 0);
        }
    };
    const int fd = ::openat(Fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        TError error = Failed(Error, name);
        restore();
        return error;
    }
    TWipeFile file;
    file.Fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != before.st_ino) {
        TError error = Refused(Error, EAGAIN, name + " changed while it was opened");
        file.Close();
        restore();
        return error;
    }
    // Exclusive: a write lease is granted only while no other program has the file open. It is given
    // back at once (a held lease is broken by a signal when anyone opens the file), and an exclusive
    // lock keeps other wipes and cooperating programs out for the pass.
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        file.Close();
        restore();
        return Refused(Error, EBUSY, name + " is open in another program");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        TError error = Failed(Error, name);
        file.Close();
        restore();
        return error;
    }
    file.Size = info.st_size;
    file.Inode = info.st_ino;
    file.Volume = info.st_dev;
    int flags = 0;
    const bool compressed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL) != 0;
    const bool sparse = static_cast<std::int64_t>(info.st_blocks) * 512 < info.st_size;
    file.MayKeepOldData = compressed || sparse || IsCopyOnWrite(fd);
    return file;
}

Result<void> TWipeFolder::RemoveFile(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, EINVAL, "not a single name");
    }
    if (::unlinkat(Fd, ToUtf8(Name).c_str(), 0) != 0) {
        return Failed(Error, ToUtf8(Name));
    }
    return {};
}

Result<void> TWipeFolder::RemoveFolder(const std::u16string& Name, TWipeError& Error) const {
    if (!IsWipeableName(Name)) {
        return Refused(Error, EINVAL, "not a single name");
    }
    if (::unlinkat(Fd, ToUtf8(Name).c_str(), AT_REMOVEDIR) != 0) {
        return Failed(Error, ToUtf8(Name));
    }
    return {};
}

Result<std::filesystem::path> MountPointOfPartition(const std::string& DeviceNode,
                                                    const std::string& MountInfo) {
    struct stat info {};
    if (::stat(DeviceNode.c_str(), &info) != 0) {
        return MakeError(TErrorCode::NotFound, DeviceNode + ": " + std::strerror(errno));
    }
    if (!S_ISBLK(info.st_mode)) {
        return MakeError(TErrorCode::InvalidArgument, DeviceNode + " is not a partition (a block device)");
    }
    const std::string majorMinor =
        std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    for (const TMountEntry& entry : ReadMountInfo(MountInfo)) {
        if (entry.MajorMinor == majorMinor) {
            return std::filesystem::path(entry.MountPoint);
        }
    }
    // FUSE volumes (ntfs-3g) show their own device number: they are found by their source.
    for (const TMountEntry& entry : ReadMountInfo(MountInfo)) {
        struct stat source {};
        if (!entry.Source.empty() && entry.Source[0] == '/' && ::stat(entry.Source.c_str(), &source) == 0 &&
            S_ISBLK(source.st_mode) && source.st_rdev == info.st_rdev) {
            return std::filesystem::path(entry.MountPoint);
        }
    }
    return MakeError(TErrorCode::NotFound, DeviceNode + " is not mounted");
}

} // namespace recovery
