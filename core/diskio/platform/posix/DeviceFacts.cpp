#include "core/diskio/platform/posix/DeviceFacts.h"

#include "core/diskio/platform/posix/Sysfs.h"
#include "core/startup/Format.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recovery {

namespace {

constexpr std::uint64_t SysfsUnit = 512; // sysfs "size" and "start" always count 512-byte units

bool UsableSectorSize(std::uint64_t Size) {
    return Size >= 512 && Size <= 65536 && (Size & (Size - 1)) == 0;
}

std::optional<std::uint32_t> SysfsSectorSize(const std::filesystem::path& QueueDir) {
    const std::optional<std::uint64_t> size = ReadNumberAttribute(QueueDir / "queue" / "logical_block_size");
    if (size && UsableSectorSize(*size)) {
        return static_cast<std::uint32_t>(*size);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> SysfsBytes(const std::filesystem::path& SizeDir) {
    const std::optional<std::uint64_t> units = ReadNumberAttribute(SizeDir / "size");
    if (units && *units <= UINT64_MAX / SysfsUnit) {
        return *units * SysfsUnit;
    }
    return std::nullopt;
}

std::string GroupName(gid_t Group) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(Group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->gr_name != nullptr) {
        return found->gr_name;
    }
    return "";
}

} // namespace

TDeviceFacts QueryDeviceFacts(int Fd, const std::filesystem::path& SizeDir,
                              const std::filesystem::path& QueueDir) {
    TDeviceFacts facts;
    bool haveBytes = false;
    bool haveSectorSize = false;
    struct stat info {};
    if (Fd >= 0 && ::fstat(Fd, &info) == 0) {
        if (S_ISBLK(info.st_mode)) {
            std::uint64_t bytes = 0;
            if (::ioctl(Fd, BLKGETSIZE64, &bytes) == 0) {
                facts.Bytes = bytes;
                haveBytes = true;
            }
            int sectorSize = 0;
            if (::ioctl(Fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0 &&
                UsableSectorSize(static_cast<std::uint64_t>(sectorSize))) {
                facts.BytesPerSector = static_cast<std::uint32_t>(sectorSize);
                haveSectorSize = true;
            }
            struct hd_geometry geometry {};
            if (::ioctl(Fd, HDIO_GETGEO, &geometry) == 0 && geometry.heads != 0 && geometry.sectors != 0) {
                facts.Heads = geometry.heads;
                facts.SectorsPerTrack = geometry.sectors;
            }
        } else if (S_ISREG(info.st_mode)) {
            // An image file standing in for the node: its length is the device's.
            facts.Bytes = static_cast<std::uint64_t>(info.st_size);
            haveBytes = true;
        }
    }
    if (!haveBytes) {
        facts.Bytes = SysfsBytes(SizeDir).value_or(0);
    }
    if (!haveSectorSize) {
        facts.BytesPerSector = SysfsSectorSize(QueueDir).value_or(512);
    }
    return facts;
}

void FillDriveInfo(const TDeviceFacts& Facts, std::uint16_t Type, std::uint16_t Flags,
                   std::uint32_t MediaType, TDriveInfo& Info) {
    const std::uint64_t total = Facts.BytesPerSector == 0 ? 0 : Facts.Bytes / Facts.BytesPerSector;
    const std::uint64_t perCylinder = std::uint64_t{Facts.Heads} * Facts.SectorsPerTrack;
    const std::uint64_t cylinders = perCylinder == 0 ? 0 : total / perCylinder;
    Info.Type = Type;
    Info.Flags = Flags;
    Info.Heads = Facts.Heads;
    Info.Cylinders = static_cast<std::uint32_t>(cylinders); // the record keeps the low 32 bits
    Info.SectorsPerTrack = Facts.SectorsPerTrack;
    Info.BytesPerSector = Facts.BytesPerSector;
    Info.TotalSectors = static_cast<std::int64_t>(total);
    Info.Geometry.Cylinders = static_cast<std::int64_t>(cylinders);
    Info.Geometry.MediaType = MediaType;
    Info.Geometry.TracksPerCylinder = Facts.Heads;
    Info.Geometry.SectorsPerTrack = Facts.SectorsPerTrack;
    Info.Geometry.BytesPerSector = Facts.BytesPerSector;
}

std::string DescribeOpenError(int Errno, const std::string& Path) {
    return DescribeOpenError(Errno, Path, ::geteuid() == 0);
}

std::string DescribeOpenError(int Errno, const std::string& Path, bool AsRoot) {
    switch (Errno) {
    case EACCES:
    case EPERM: {
        if (AsRoot) {
            // Root was refused too: a container or security policy keeps raw devices closed.
            return "permission denied even for root: the system does not allow raw access to this device";
        }
        struct stat info {};
        const std::string group = ::stat(Path.c_str(), &info) == 0 ? GroupName(info.st_gid) : "";
        if (!group.empty()) {
            return Format("permission denied: run as root or join the '%s' group", {group});
        }
        return Format("permission denied: run as root or get read access to %s", {Path});
    }
    case ENOENT:
        return Format("device node %s does not exist", {Path});
    case ENOMEDIUM:
        return "no medium in the drive";
    default:
        return Format("cannot open %s: %s", {Path, std::strerror(Errno)});
    }
}

} // namespace recovery
