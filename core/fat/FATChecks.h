// The stateless FAT tests the drive list and the FAT volume call: is a sector a FAT boot sector, what
// kind a FAT value is (free, in use, bad, end), is a record a plausible directory entry, does a buffer
// or a cluster look like directory data. Pure functions of their input, except IsDirCluster, which reads.
#pragma once

#include <cstdint>
#include <span>

namespace recovery {

class TFATdrive;

enum : std::uint8_t { FATTypeNone = 0, FAT12 = 1, FAT16 = 2, FAT32 = 3 };

enum : std::uint8_t {
    ClusterInUse = 1,
    ClusterFree = 2,
    ClusterBad = 4,
    ClusterEnd = 8,
};

namespace fat {

// Boot signature 55 AA, a jump (EB) at byte 0 and a bytes-per-sector word of 512..8192.
bool IsBootSector(std::span<const std::uint8_t> Sector);
// IsBootSector plus a sensible BPB (cluster size, FAT count, reserved sectors): what the partition
// auto rule takes for "sector 0 holds a FAT volume", so a boot loader's MBR that starts with a jump is
// not mistaken for one.
bool HasPlausibleBPB(std::span<const std::uint8_t> Sector);
std::uint8_t GetClusterKind(std::uint8_t FATtype, std::uint32_t Value);
bool IsValidDirEntry(std::span<const std::uint8_t> Record, std::uint32_t MaxClus);
bool IsDirSector(std::span<const std::uint8_t> Buffer, std::uint32_t MaxSize, std::uint32_t MaxClus);
bool IsDirCluster(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector);
// The first two records are the "." and ".." directory records; Parent = the first cluster of "..".
bool IsSubDirStart(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t& Parent, std::uint32_t Sector);
// No live entry follows "." and ".." (consecutive clusters, each passing IsDirCluster).
bool IsEmptyDir(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector);
// Among the first SecPerClus x 16 records, exactly one volume label record.
bool IsRootDirCluster(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector);

} // namespace fat

} // namespace recovery
