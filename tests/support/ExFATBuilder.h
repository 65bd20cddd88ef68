// Small exFAT volumes written in memory field by field, for the cases real tools do not make on demand:
// fragmented files along the FAT, NoFatChain files, ValidDataLength below DataLength, deleted sets and
// folders, damaged set checksums, 255-character names and a damaged main boot region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recovery::test {

struct TExFATFileSpec {
    bool NoFatChain = false;
    bool Fragmented = false;               // every other cluster, chained through the FAT
    bool Deleted = false;                  // InUse bits clear, clusters free in the bitmap
    bool ClustersReused = false;           // deleted, and its clusters marked in use again
    bool BreakChecksum = false;            // the set checksum does not match
    std::uint64_t ValidDataLength = ~0ull; // ~0: the data's length
};

class TExFATBuilder {
public:
    // A volume of ClusterCount clusters of 2^SectorsPerClusterShift sectors of SectorSize bytes.
    explicit TExFATBuilder(std::uint32_t ClusterCount = 512, std::uint8_t SectorsPerClusterShift = 1,
                           std::uint32_t SectorSize = 512, const std::u16string& Label = u"HANDMADE");

    static constexpr int Root = 0;
    // A folder of Clusters clusters in Parent (every other cluster when Fragmented); returns its handle.
    int AddDirectory(int Parent, const std::u16string& Name, bool Deleted = false, std::uint32_t Clusters = 1,
                     bool Fragmented = false);
    // A file with Content in Directory; returns its first cluster (0 for an empty file).
    std::uint32_t AddFile(int Directory, const std::u16string& Name, const std::vector<std::uint8_t>& Content,
                          const TExFATFileSpec& Spec = {});
    // Adds raw 32-byte entries to a folder (for broken sets).
    void AddRawEntries(int Directory, const std::vector<std::uint8_t>& Entries);
    // The entry set of a file as AddFile writes it (file, stream extension, names).
    static std::vector<std::uint8_t> EntrySet(const std::u16string& Name, std::uint16_t Attributes,
                                              std::uint32_t FirstCluster, std::uint64_t DataLength,
                                              std::uint64_t ValidDataLength, std::uint8_t Flags,
                                              bool Deleted);
    // The image; with DamageMainBoot the main boot region's checksum no longer matches.
    std::vector<std::uint8_t> Build(bool DamageMainBoot = false) const;

    std::uint32_t SectorSize;
    std::uint8_t SectorsPerClusterShift;
    std::uint32_t ClusterCount;
    std::uint32_t BytesPerCluster() const { return SectorSize << SectorsPerClusterShift; }
    std::uint32_t FatOffset = 24;
    std::uint32_t FatLength = 0;
    std::uint32_t ClusterHeapOffset = 0;
    std::uint64_t VolumeLength = 0;

private:
    struct TDirectory {
        std::vector<std::uint32_t> Clusters;
        std::vector<std::uint8_t> Entries;
    };
    // Count clusters from the next free one (every other one with Stride), chained in the FAT with Chain.
    std::vector<std::uint32_t> Allocate(std::uint32_t Count, bool Chain, bool Stride);
    // Writes Bytes across Clusters in their order.
    void PutBytes(const std::vector<std::uint32_t>& Clusters, const std::vector<std::uint8_t>& Bytes);

    std::u16string Label;
    std::uint32_t NextFree = 2;
    std::vector<std::uint32_t> Fat;
    std::vector<bool> Used;
    std::vector<std::uint8_t> Heap;
    std::vector<TDirectory> Directories;
    std::uint32_t BitmapCluster = 0;
    std::uint32_t UpcaseCluster = 0;
    std::vector<std::uint8_t> Upcase;
};

} // namespace recovery::test
