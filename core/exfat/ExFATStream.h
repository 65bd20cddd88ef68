// A read-only stream over an exFAT file's data: its cluster runs come from the FAT, or are consecutive
// under NoFatChain and for deleted files (read around the clusters the bitmap marks in use again, with
// SkipUsedClusters); bytes between ValidDataLength and DataLength read as zeros. A chain that ends
// early, repeats a cluster or leaves the volume fails the stream before any read.
#pragma once

#include "core/exfat/ExFATdrive.h"

#include <cstdint>
#include <span>
#include <string>

namespace recovery {

class TExFATFile;

class TExFATStream {
public:
    // AroundUsed false keeps the consecutive clusters of a deleted file whatever the option says.
    TExFATStream(TExFATdrive& Drive, const TExFATFile& File, bool AroundUsed = true);
    // Up to Buffer.size() bytes from Position; fewer only at the end of the file or on a failure.
    std::size_t Read(std::span<std::uint8_t> Buffer);

    bool Failed() const { return !Fault.empty(); }
    bool ReadFailed() const { return DeviceFailed; }

    TExFATdrive& Drive;
    std::uint64_t Position = 0;
    std::uint64_t Size = 0;
    std::uint64_t ValidSize = 0;
    TClusterRuns Runs;
    // For a deleted file: of its Clusters consecutive clusters, InUse are allocated; ReadsAround when
    // the runs pass over them.
    std::uint64_t Clusters = 0;
    std::uint64_t InUse = 0;
    bool ReadsAround = false;
    // Why the stream failed ("" while it is good).
    std::string Fault;

private:
    void JudgeDeleted(bool AroundUsed);

    bool DeviceFailed = false;
};

} // namespace recovery
