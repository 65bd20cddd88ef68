// A read-only stream over a FAT file's data: it follows the chosen FAT copy (or, with copy 0, the
// consecutive clusters of a deleted file, or those around the clusters in use) and reads runs of
// contiguous clusters in one device read. A chain that ends before the file's size, repeats a cluster
// or leaves the volume ends the stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TFATdrive;
class TFATFile;

class TFATStream {
public:
    TFATStream(TFATdrive& Drive, const TFATFile& File, std::uint8_t FATNo);
    // Starts over at another first cluster (the cluster-combination search).
    void Restart(std::uint32_t Cluster);
    // Reads a deleted file (FAT copy 0) around the clusters whose entry in copy CopyIndex (0-based) is
    // not free; the first cluster is always read. Takes effect from the next Restart or Seek.
    void SkipUsedClusters(std::uint8_t CopyIndex);
    bool SkipsUsedClusters() const { return SkipUsed; }
    // Up to Buffer.size() bytes from Position; fewer only at the end of the file or on a failure.
    std::size_t Read(std::span<std::uint8_t> Buffer);
    // Origin 0 from the start, 1 from Position, 2 from Size; returns the position (unchanged when refused).
    std::int64_t Seek(std::int64_t Offset, int Origin);

    bool Failed() const { return !Fault.empty(); }
    bool ReadFailed() const { return DeviceFailed; }

    TFATdrive& Drive;
    const TFATFile& FatFile;
    std::uint8_t FATNo;
    std::uint32_t StartCluster = 0;
    std::uint32_t CurCluster = 0;
    std::uint32_t Position = 0;
    std::uint32_t Size = 0;
    // Why the stream ended early ("" while it is good).
    std::string Fault;

private:
    // The cluster after Cluster by the stream's rule; 0 when the chain ends, repeats or leaves the volume.
    std::uint32_t Follow(std::uint32_t Cluster);
    bool ValidCluster(std::uint32_t Cluster) const;

    bool UseFAT;
    bool SkipUsed = false;
    std::uint8_t SkipCopy = 0;
    bool DeviceFailed = false;
    std::vector<bool> Visited;
    std::vector<std::uint8_t> Bounce;
};

} // namespace recovery
