// The program's own answers to the two image-file questions ("auto"): the sector size is the boot
// sector's when sector 0 holds a FAT, exFAT or NTFS boot sector, 4096 for a GUID partition table whose
// header lies at byte 4096, else 512; a partition table is assumed when sector 0 is no such boot sector
// but ends in 55 AA with plausible entries. And the check every image path passes before any question is
// asked, wherever it came from (dialog, drop, command line).
#pragma once

#include "core/diskio/ImageFileDevice.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace recovery {

TImageGuess ProbeImage(std::span<const std::uint8_t> FirstBytes, std::int64_t FileSize);
// True when the four entries at 446 are plausible: status 0 or 0x80, start + count within the device,
// at least one entry in use.
bool PlausiblePartitionTable(std::span<const std::uint8_t> Sector, std::int64_t DeviceSectors);

// Why Path cannot be an image file, translated ("is a folder", "holds less than one sector", the
// system's words for a file that cannot be opened or read); empty when it can be opened as one.
std::u16string ImageFileRefusal(const std::filesystem::path& Path);

} // namespace recovery
