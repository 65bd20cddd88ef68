// The disk of the lost-drive tests, made by sfdisk, mkfs.fat, mtools and mkntfs and cached in the build
// folder: a FAT16 volume at sector 63, a FAT32 volume at 20480 (one sector per cluster) and an NTFS
// volume at 102400, each FAT one holding NUMBERS.TXT (the numbers 1 to 30000, one a line) and a deleted
// Folder/GONE.TXT (100 to 5000).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace recovery::test {

constexpr std::int64_t LostDiskSectors = 124928;
constexpr std::int64_t LostFAT16Start = 63;
constexpr std::int64_t LostFAT32Start = 20480;
constexpr std::int64_t LostNTFSStart = 102400;

// "" when a tool is missing or the script failed.
std::filesystem::path LostDriveDisk();
// The numbers From to To, one a line: the content of the fixture's files.
std::string NumberLines(int From, int To);

} // namespace recovery::test
