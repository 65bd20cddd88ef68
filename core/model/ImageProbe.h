// The program's own answers to the two image-file questions ("auto"): the sector size is the boot
// sector's when sector 0 holds a FAT, exFAT or NTFS boot sector, 4096 for a GUID partition table whose
// header lies at byte 4096, else 512; a partition table is assumed when sector 0 is no such boot sector
// but ends in 55 AA with plausible entries.
#pragma once

#include "core/diskio/ImageFileDevice.h"

#include <cstdint>
#include <span>

namespace recovery {

TImageGuess ProbeImage(std::span<const std::uint8_t> FirstBytes, std::int64_t FileSize);
// True when the four entries at 446 are plausible: status 0 or 0x80, start + count within the device,
// at least one entry in use.
bool PlausiblePartitionTable(std::span<const std::uint8_t> Sector, std::int64_t DeviceSectors);

} // namespace recovery
