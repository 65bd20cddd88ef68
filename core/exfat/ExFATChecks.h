// The stateless exFAT tests and sums the drive list, the image probe and the exFAT volume share: is a
// sector an exFAT main boot sector, the boot region's 32-bit checksum, an entry set's 16-bit checksum,
// the up-case table (expanded from its compressed form) and the name hash. Pure functions of their input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace recovery::exfat {

// The jump EB 76 90, the file system name "EXFAT   ", a zero MustBeZero field (bytes 11-63, where FAT
// keeps its parameter block) and the boot signature 55 AA.
bool IsBootSector(std::span<const std::uint8_t> Sector);
// The boot region's checksum over Bytes (sectors 0-10 in one piece), skipping VolumeFlags (106, 107)
// and PercentInUse (112) of the first sector.
std::uint32_t BootChecksum(std::span<const std::uint8_t> Bytes);
// The 16-bit checksum of a directory entry set (32-byte entries), skipping SetChecksum (bytes 2, 3) of
// the first entry.
std::uint16_t EntrySetChecksum(std::span<const std::uint8_t> Entries);
// The up-case table's 65536 mappings from its stored form (16-bit values; 0xFFFF N stands for N
// characters that map to themselves); characters the table does not reach map to themselves.
std::vector<char16_t> ExpandUpcaseTable(std::span<const std::uint8_t> Table);
// The NameHash of a stream extension: each up-cased character's two bytes rotated into a 16-bit sum.
std::uint16_t NameHash(std::u16string_view Name, std::span<const char16_t> Upcase);

} // namespace recovery::exfat
