// An exFAT volume: mounting checks the main boot region (boot sector fields and the checksum sector),
// or the backup region behind it when the main one fails, then finds the allocation bitmap, the up-case
// table and the label in the root directory. The mounted drive serves FAT entries, the bitmap's state
// of each cluster and the cluster runs of a file or folder (through the FAT or contiguous).
#pragma once

#include "core/model/CustomDrive.h"
#include "core/startup/Result.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

// The main boot sector fields the volume uses (offsets in the sector).
struct TExFATBootParams {
    std::uint64_t PartitionOffset = 0;             // 64
    std::uint64_t VolumeLength = 0;                // 72
    std::uint32_t FatOffset = 0;                   // 80
    std::uint32_t FatLength = 0;                   // 84
    std::uint32_t ClusterHeapOffset = 0;           // 88
    std::uint32_t ClusterCount = 0;                // 92
    std::uint32_t FirstClusterOfRootDirectory = 0; // 96
    std::uint32_t VolumeSerialNumber = 0;          // 100
    std::uint16_t FileSystemRevision = 0;          // 104
    std::uint16_t VolumeFlags = 0;                 // 106
    std::uint8_t BytesPerSectorShift = 0;          // 108
    std::uint8_t SectorsPerClusterShift = 0;       // 109
    std::uint8_t NumberOfFats = 0;                 // 110

    static TExFATBootParams Parse(std::span<const std::uint8_t> BootSector);
};

// Checks a boot region of 12 sectors of SectorSize bytes (boot sector, extended boot sectors, OEM and
// reserved sectors, checksum sector) for a volume of at most PartSectors sectors (0: unknown). The
// volume length is clamped to PartSectors.
Result<TExFATBootParams> CheckBootRegion(std::span<const std::uint8_t> Region, std::uint32_t SectorSize,
                                         std::int64_t PartSectors);

// A run of consecutive clusters.
struct TClusterRun {
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
};
using TClusterRuns = std::vector<TClusterRun>;

class TExFATdrive : public TCustomDrive {
public:
    static constexpr std::size_t BootBytes = 512;
    static constexpr std::uint32_t RegionSectors = 12;
    // Folders are read whole, up to this size.
    static constexpr std::uint64_t MaxDirectoryBytes = 256ull * 1024 * 1024;

    const char* ClassName() const override { return "TEXFATDRIVE"; }
    std::u16string GetFileSystemName() const override { return u"exFAT"; }
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, std::string& Fault) override;

    bool ValidCluster(std::uint64_t Cluster) const {
        return Cluster >= 2 && Cluster <= static_cast<std::uint64_t>(Boot.ClusterCount) + 1;
    }
    // Volume-relative first sector of a valid cluster.
    std::int64_t ClusterToSector(std::uint32_t Cluster) const;
    // The FAT entry of cluster N in the active FAT; 0 for a bad N or an unreadable sector.
    std::uint32_t GetFAT(std::uint32_t N);
    // Whether the allocation bitmap marks the cluster in use; false with Known false when the bitmap is
    // missing or unreadable.
    bool ClusterAllocated(std::uint32_t Cluster, bool& Known);
    // The runs of the clusters that hold Bytes bytes from First: consecutive when Contiguous, else along
    // the FAT (stopped at a revisit, bounded by the cluster count). Bytes 0 along the FAT follows the
    // chain to its end (at most MaxBytes). The error says why the clusters do not cover the data.
    Result<TClusterRuns> ClusterRuns(std::uint32_t First, std::uint64_t Bytes, bool Contiguous,
                                     std::uint64_t MaxBytes);
    // Reads Bytes bytes of the runs from Offset into Buffer (whole sectors straight from the device).
    bool ReadRuns(const TClusterRuns& Runs, std::uint64_t Offset, std::span<std::uint8_t> Buffer);

    std::array<std::uint8_t, BootBytes> bs{};
    TExFATBootParams Boot;
    bool UsedBackupRegion = false;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t BytesPerCluster = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t BitmapCluster = 0;
    std::uint64_t BitmapLength = 0;
    std::uint32_t UpcaseCluster = 0;
    std::uint64_t UpcaseLength = 0;
    bool UpcaseChecksumOk = false;
    // The expanded up-case table while its checksum holds, else empty (name hashes are then not checked).
    std::vector<char16_t> UpcaseMap;

private:
    bool ReadBootRegion(std::int64_t FirstSector, std::vector<std::uint8_t>& Region);
    // Reads the root's bitmap, up-case and label entries.
    bool ReadRootMetadata();
    bool ReadCachedSector(std::int64_t Sector, std::vector<std::uint8_t>& Cache, std::int64_t& CachedSec);

    TClusterRuns BitmapRuns;
    std::vector<std::uint8_t> FATCache;
    std::int64_t FATCacheSec = -1;
    std::vector<std::uint8_t> BitmapCache;
    std::int64_t BitmapCacheSec = -1;
    bool Mounted = false;
};

} // namespace recovery
