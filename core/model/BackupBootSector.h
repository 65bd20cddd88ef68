// Backup boot sectors: a FAT32 volume keeps a copy of its boot sector in its reserved area (normally at
// sector 6), an NTFS volume one in its last sector. When a volume's own boot sector is damaged the
// volume can still be mounted from that copy; these tests say where a copy lies and whether it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace recovery {

class TDevice;

// The usual place of the FAT32 copy (BPB_BkBootSec).
constexpr std::int64_t FAT32BackupOffset = 6;

enum class TBackupKind : std::uint8_t { FAT32, NTFS };

struct TBackupBootSector {
    TBackupKind Kind = TBackupKind::FAT32;
    std::int64_t PosBootSec = 0; // device sector of the copy
    std::int64_t PartOfs = 0;    // device sector where the volume begins
};

// Sector is a FAT32 boot sector (sound parameter block, FAT size in the 32-bit field) whose
// BPB_BkBootSec (offset 50) says it lies Offset sectors into its volume.
bool IsFAT32BackupAt(std::span<const std::uint8_t> Sector, std::int64_t Offset);
// Sector is an NTFS boot sector; Volume gets the sectors it covers before itself (its TotalSectors
// field, offset 0x28), so the volume starts that many sectors before the copy. Nothing for a count of
// 0 or above 2^62.
std::optional<std::int64_t> NTFSBackupDistance(std::span<const std::uint8_t> Sector);

// Looks for a copy of the boot sector of a volume that starts at Start and has Count sectors (0: up to
// the device's end): the FAT32 copy at Start + 6 (or at the offset the damaged sector's own BkBootSec
// field names, where that is a small reserved-area offset), and the NTFS copy in the last sector.
// Reads that fail count as no copy.
std::optional<TBackupBootSector> FindBackupBootSector(TDevice& Device, std::int64_t Start, std::int64_t Count,
                                                      std::span<const std::uint8_t> Primary);

} // namespace recovery
