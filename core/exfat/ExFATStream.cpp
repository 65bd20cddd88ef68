#include "core/exfat/ExFATStream.h"

#include "core/exfat/ExFATFile.h"
#include "core/fat/FATFile.h"
#include "core/startup/Format.h"

#include <algorithm>

namespace recovery {

TExFATStream::TExFATStream(TExFATdrive& Drive, const TExFATFile& File, bool AroundUsed) : Drive(Drive) {
    Size = static_cast<std::uint64_t>(std::max<std::int64_t>(File.Size, 0));
    ValidSize = std::min(File.ValidDataLength, Size);
    if (ValidSize == 0) {
        return;
    }
    // Only the clusters that hold valid data are needed; the rest reads as zeros.
    const bool contiguous = File.NoFatChain || File.IsDeletedItem();
    Result<TClusterRuns> runs = Drive.ClusterRuns(File.FirstCluster, ValidSize, contiguous, 0);
    if (!runs.Ok()) {
        Fault = runs.Error().Message;
        return;
    }
    Runs = std::move(runs.Value());
    if (File.IsDeletedItem()) {
        JudgeDeleted(AroundUsed && fat::ReadingAroundUsedClusters());
    }
}

void TExFATStream::JudgeDeleted(bool AroundUsed) {
    const auto allocated = [&](std::uint64_t Cluster) {
        bool known = false;
        const bool used = Drive.ClusterAllocated(static_cast<std::uint32_t>(Cluster), known);
        return !known || used;
    };
    for (const TClusterRun& run : Runs) {
        Clusters += run.Count;
        for (std::uint32_t i = 0; i < run.Count; ++i) {
            InUse += allocated(static_cast<std::uint64_t>(run.First) + i) ? 1u : 0u;
        }
    }
    if (!AroundUsed || InUse == 0 || Runs.empty() || allocated(Runs.front().First)) {
        return;
    }
    // From the first cluster on, the clusters the bitmap marks free, up to the volume's last cluster.
    const std::uint64_t last = static_cast<std::uint64_t>(Drive.Boot.ClusterCount) + 1;
    TClusterRuns around;
    std::uint64_t found = 0;
    for (std::uint64_t cluster = Runs.front().First; found < Clusters && cluster <= last; ++cluster) {
        if (allocated(cluster)) {
            continue;
        }
        if (!around.empty() &&
            static_cast<std::uint64_t>(around.back().First) + around.back().Count == cluster) {
            ++around.back().Count;
        } else {
            around.push_back({static_cast<std::uint32_t>(cluster), 1});
        }
        ++found;
    }
    if (found == Clusters) {
        Runs = std::move(around);
        ReadsAround = true;
    }
}

std::size_t TExFATStream::Read(std::span<std::uint8_t> Buffer) {
    if (Failed() || Position >= Size) {
        return 0;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(Buffer.size(), Size - Position));
    std::size_t done = 0;
    if (Position < ValidSize) {
        const std::size_t valid =
            static_cast<std::size_t>(std::min<std::uint64_t>(want, ValidSize - Position));
        if (!Drive.ReadRuns(Runs, Position, Buffer.first(valid))) {
            DeviceFailed = true;
            Fault = Format("clusters at byte %u cannot be read", {Position});
            return 0;
        }
        done = valid;
    }
    std::fill(Buffer.begin() + static_cast<std::ptrdiff_t>(done),
              Buffer.begin() + static_cast<std::ptrdiff_t>(want), std::uint8_t{0});
    Position += want;
    return want;
}

} // namespace recovery
