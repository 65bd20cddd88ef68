#include "core/model/BackupBootSector.h"

#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/fat/FATChecks.h"
#include "core/ntfs/NTFSChecks.h"

#include <algorithm>
#include <vector>

namespace recovery {

namespace {

// Reads one sector into a zeroed buffer of at least 4096 bytes (the boot sector tests read 512).
bool ReadOne(TDevice& Device, std::int64_t Sector, std::vector<std::uint8_t>& Buffer) {
    if (Sector < 0 || Sector >= Device.TotalSec || Device.BytesPerSec == 0) {
        return false;
    }
    Buffer.assign(std::max<std::size_t>(Device.BytesPerSec, 4096), 0);
    return Device.ReadSec(1, std::span<std::uint8_t>(Buffer).first(Device.BytesPerSec), false, Sector);
}

} // namespace

bool IsFAT32BackupAt(std::span<const std::uint8_t> Sector, std::int64_t Offset) {
    if (!fat::HasPlausibleBPB(Sector)) {
        return false;
    }
    TByteReader reader(Sector);
    const std::uint16_t fatSize16 = reader.U16At(22);
    const std::uint32_t fatSize32 = reader.U32At(36);
    const std::uint16_t reserved = reader.U16At(14);
    const std::uint16_t backupAt = reader.U16At(50);
    return fatSize16 == 0 && fatSize32 != 0 && backupAt == Offset && backupAt < reserved;
}

std::optional<std::int64_t> NTFSBackupDistance(std::span<const std::uint8_t> Sector) {
    if (!ntfs::IsBootSector(Sector)) {
        return std::nullopt;
    }
    const std::uint64_t total = TByteReader(Sector).U64At(0x28);
    if (total == 0 || total > (std::uint64_t{1} << 62)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(total);
}

std::optional<TBackupBootSector> FindBackupBootSector(TDevice& Device, std::int64_t Start, std::int64_t Count,
                                                      std::span<const std::uint8_t> Primary) {
    if (Start < 0 || Start >= Device.TotalSec) {
        return std::nullopt;
    }
    const std::int64_t available = Device.TotalSec - Start;
    const std::int64_t sectors = Count <= 0 ? available : std::min(Count, available);
    std::vector<std::uint8_t> buffer;

    // FAT32: the usual offset first, then the one a half-damaged boot sector still names.
    std::vector<std::int64_t> offsets{FAT32BackupOffset};
    if (Primary.size() >= 512) {
        const std::uint16_t named = TByteReader(Primary).U16At(50);
        if (named != 0 && named != FAT32BackupOffset && named < 32) {
            offsets.push_back(named);
        }
    }
    for (const std::int64_t offset : offsets) {
        if (offset < sectors && ReadOne(Device, Start + offset, buffer) && IsFAT32BackupAt(buffer, offset)) {
            return TBackupBootSector{TBackupKind::FAT32, Start + offset, Start};
        }
    }
    // NTFS: the copy sits in the volume's last sector, which its TotalSectors field counts from the start.
    const std::int64_t last = Start + sectors - 1;
    if (sectors > 1 && ReadOne(Device, last, buffer)) {
        if (const std::optional<std::int64_t> distance = NTFSBackupDistance(buffer);
            distance && *distance == last - Start) {
            return TBackupBootSector{TBackupKind::NTFS, last, Start};
        }
    }
    return std::nullopt;
}

} // namespace recovery
