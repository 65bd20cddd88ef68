// A FAT12/16/32 volume: mounting reads and checks the boot sector's parameter block (correcting bad
// values in memory when allowed), derives the geometry and the FAT type and creates the five roots; the
// mounted drive serves FAT entries of any copy, the next-cluster rule, cluster arithmetic and a
// record-by-record walk over directory data through one-sector caches.
#pragma once

#include "core/fat/FATChecks.h"
#include "core/model/CustomDrive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace recovery {

// The parameter block fields of the first 90 boot-sector bytes that the volume uses.
struct TFATBootParams {
    std::uint16_t BytesPSec = 0;  // 11
    std::uint8_t SecPerClus = 0;  // 13
    std::uint16_t RsvdSecCnt = 0; // 14
    std::uint8_t NumFATs = 0;     // 16
    std::uint16_t RootEntCnt = 0; // 17
    std::uint16_t TotSec16 = 0;   // 19
    std::uint8_t Media = 0;       // 21
    std::uint16_t FATsz16 = 0;    // 22
    std::uint32_t TotSec32 = 0;   // 32
    std::uint32_t FATsz32 = 0;    // 36
    std::uint32_t RootClus = 0;   // 44

    static TFATBootParams Parse(std::span<const std::uint8_t> BootSector);
    // Writes the fields back into the 90 bytes (after corrections).
    void Store(std::span<std::uint8_t> BootSector) const;
};

class TFATdrive : public TCustomDrive {
public:
    static constexpr std::size_t BootBytes = 90;

    const char* ClassName() const override { return "TFATDRIVE"; }
    std::u16string GetFileSystemName() const override;
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    // A drive rebuilt by a scan (DriveFlags 2 or 4) reloads from its stored boot sector, without
    // reading the disk, and keeps its name.
    bool RemountFromSession() override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, std::string& Fault) override;

    // Checks and corrects Boot (90 bytes) and derives every field below.
    bool CalcDriveInfo(std::array<std::uint8_t, BootBytes>& Boot, bool Quiet);
    // The entry of cluster N in FAT copy FATIndex (0-based); 0 for a bad N or an unreadable sector.
    std::uint32_t GetFAT(std::uint32_t N, std::uint8_t FATIndex);
    std::uint32_t NextCluster(std::uint32_t Cluster, std::uint8_t FATNo, bool UseFAT);
    std::uint32_t NextCluster(std::uint32_t Cluster, bool UseFAT) {
        return NextCluster(Cluster, FATInUse, UseFAT);
    }
    bool IsEOC(std::uint32_t Cluster) const { return fat::GetClusterKind(FATtype, Cluster) == ClusterEnd; }
    std::uint32_t ClusterToSector(std::uint32_t Cluster) const;
    // The next sector of directory data at (Cluster, Sector, Index) into Buffer (one sector).
    bool ReadDataSec(std::uint32_t& Cluster, std::uint32_t& Sector, std::span<std::uint8_t> Buffer,
                     std::uint16_t& Index);
    // The next 32-byte directory record.
    bool GetNextRecord(std::uint32_t& Cluster, std::uint32_t& Sector, bool UseFAT,
                       std::span<std::uint8_t, 32> Rec, std::uint16_t& Index);

    // The lost-data search of a mounted volume: directories no live folder reaches become "cluster N",
    // "(Root) cluster N" or "sector N (root)" under "Lost".
    bool FindLostData(const TLostDataRequest& Request) override;
    // Marks the directory at (Cluster, Sector) and every folder below it as accounted for, with the
    // clusters of the files it names; Remove takes a lost directory found there out of "Lost" again.
    // Returns the last sector a walk by sector (Cluster 0) read.
    std::uint32_t MarkDirTree(std::uint32_t Cluster, std::uint32_t Sector, bool Remove);
    // Frees the lost directories of "Lost" found at cluster Key (Key != 0) or, by sector, at Key2.
    void RemoveFromLost(std::uint32_t Key, std::uint32_t Key2);

    std::uint8_t FATInUse = 0;
    bool SkipBadClus = false;
    std::array<std::uint8_t, BootBytes> bs{};
    TFATBootParams BPB;
    std::uint8_t FATtype = FATTypeNone;
    std::uint32_t TotSec = 0;
    std::uint32_t BytePerClus = 0; // 32 bits: a 64 KiB cluster fits
    std::uint32_t RootClus = 0;
    std::uint16_t RootDirSectors = 0;
    std::uint32_t FirstRootDirSecNum = 0;
    std::uint32_t FATsz = 0;
    std::uint32_t FATsectors = 0;
    std::uint32_t FirstDataSector = 0;
    std::uint32_t TotDataSec = 0;
    std::uint32_t CountOfClusters = 0;
    // A volume rebuilt without any FAT: every cluster reads as free, so files are read as consecutive
    // clusters instead of through sectors that hold other data.
    bool NoFAT = false;

private:
    // Reads volume sector Sector into Cache (of at least one sector); false when it cannot be read.
    bool ReadCached(std::uint32_t Sector, std::vector<std::uint8_t>& Cache, std::uint32_t& CachedSec);

    bool IsMarked(std::uint32_t Cluster) const;
    void SetMark(std::uint32_t Cluster);
    // Adds a lost directory to "Lost" and marks its tree.
    std::uint32_t AddLostDirectory(std::u16string DirName, std::uint32_t Cluster, std::uint32_t Sector);

    // One bit per cluster number 0 to CountOfClusters + 1 during FindLostData: accounted for.
    std::vector<std::uint8_t> LostMarks;
    std::vector<std::uint8_t> FATBuf = std::vector<std::uint8_t>(8192);
    std::uint32_t FATBufSec = 0;
    std::vector<std::uint8_t> DirBuf = std::vector<std::uint8_t>(4096);
    std::uint32_t DirBufSec = 0;
    bool Mounted = false;
};

} // namespace recovery
