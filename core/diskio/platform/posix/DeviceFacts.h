// The size, sector size and geometry of a Linux disk or volume, asked from the open node by ioctl and
// taken from sysfs where the node cannot answer (a regular image file, a node we may not open), and
// the words that tell the user why a node could not be opened.
#pragma once

#include "core/diskio/DriveInfo.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace recovery {

struct TDeviceFacts {
    std::uint64_t Bytes = 0;
    std::uint32_t BytesPerSector = 512;
    std::uint32_t Heads = 255;
    std::uint32_t SectorsPerTrack = 63;
};

// Fd is the open node or -1. SizeDir is the node's sysfs folder (its "size" counts 512-byte units on
// every disk); QueueDir is the whole disk's folder, whose queue/logical_block_size is the sector size.
TDeviceFacts QueryDeviceFacts(int Fd, const std::filesystem::path& SizeDir,
                              const std::filesystem::path& QueueDir);

// Fills the size and geometry fields of Info; the partition information is left as it is.
void FillDriveInfo(const TDeviceFacts& Facts, std::uint16_t Type, std::uint16_t Flags,
                   std::uint32_t MediaType, TDriveInfo& Info);

// Why Path could not be opened, in words that say what to do ("permission denied: run as root or join
// the 'disk' group").
std::string DescribeOpenError(int Errno, const std::string& Path);
// The same for a process that is (AsRoot) or is not the superuser.
std::string DescribeOpenError(int Errno, const std::string& Path, bool AsRoot);

} // namespace recovery
