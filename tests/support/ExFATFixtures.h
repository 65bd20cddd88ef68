// exFAT and GPT images made at test time by the real tools, cached in the build folder: a camera card
// written through exfat-fuse on a loop device (nested folders, long names with umlauts and CJK, files
// deleted and a folder removed), and GPT disks of FAT, NTFS and exFAT partitions with 512- or 4096-byte
// sectors. Loop devices and mounts are undone by the scripts' traps.
#pragma once

#include <cstdint>
#include <filesystem>

namespace recovery::test {

// True when loop devices and FUSE can be used here (root, /dev/fuse, losetup).
bool CanUseLoopAndFuse();
// The card image; "" when a tool, loop devices or FUSE are missing.
std::filesystem::path ExFATCardImage();
// A GPT disk of a FAT32 (FAT16 with 4096-byte sectors), an NTFS and an exFAT partition and a swap entry;
// "" when a tool or loop devices are missing.
std::filesystem::path GPTToolDisk(std::uint32_t SectorSize);

} // namespace recovery::test
