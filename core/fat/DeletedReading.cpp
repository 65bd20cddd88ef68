#include "core/fat/DeletedReading.h"

#include "core/fat/FATChecks.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"

#include <algorithm>

namespace recovery {

std::string TDeletedReading::SkippedText() const {
    constexpr std::size_t shown = 16;
    std::string text;
    for (std::size_t i = 0; i < SkippedRuns.size() && i < shown; ++i) {
        const auto& [first, count] = SkippedRuns[i];
        text += (i > 0 ? ", " : "") + std::to_string(first);
        if (count > 1) {
            text += "-" + std::to_string(static_cast<std::uint64_t>(first) + count - 1);
        }
    }
    if (SkippedRuns.size() > shown) {
        text += ", ... (" + std::to_string(SkippedRuns.size()) + " runs)";
    }
    return text;
}

namespace fat {

TDeletedReading PlanDeletedReading(TFATdrive& Drive, const TFATFile& File) {
    TDeletedReading plan;
    if (!File.IsDeletedItem() || File.Size <= 0 || Drive.BytePerClus == 0 || Drive.BPB.NumFATs == 0) {
        return plan;
    }
    const std::uint64_t last = static_cast<std::uint64_t>(Drive.CountOfClusters) + 1;
    if (File.FirstCluster < 2 || File.FirstCluster > last) {
        return plan;
    }
    plan.CopyIndex = static_cast<std::uint8_t>(
        Drive.FATInUse > 0 && Drive.FATInUse <= Drive.BPB.NumFATs ? Drive.FATInUse - 1 : 0);
    const auto isFree = [&](std::uint64_t Cluster) {
        return GetClusterKind(Drive.FATtype, Drive.GetFAT(static_cast<std::uint32_t>(Cluster),
                                                          plan.CopyIndex)) == ClusterFree;
    };
    const std::uint64_t needed =
        (static_cast<std::uint64_t>(File.Size) + Drive.BytePerClus - 1) / Drive.BytePerClus;
    plan.Clusters = std::min(needed, last - File.FirstCluster + 1);
    for (std::uint64_t i = 0; i < plan.Clusters; ++i) {
        if (!isFree(File.FirstCluster + i)) {
            ++plan.InUse;
        }
    }
    plan.Applies = plan.InUse > 0;
    // A first cluster in use was written again: no reading brings the file's start back.
    if (!plan.Applies || !isFree(File.FirstCluster)) {
        return plan;
    }
    std::uint64_t found = 1;
    std::uint64_t cluster = File.FirstCluster + 1;
    while (found < needed && cluster <= last) {
        if (isFree(cluster)) {
            ++found;
        } else if (!plan.SkippedRuns.empty() && static_cast<std::uint64_t>(plan.SkippedRuns.back().first) +
                                                        plan.SkippedRuns.back().second ==
                                                    cluster) {
            ++plan.SkippedRuns.back().second;
        } else {
            plan.SkippedRuns.emplace_back(static_cast<std::uint32_t>(cluster), 1);
        }
        ++cluster;
    }
    plan.Complete = found == needed;
    return plan;
}

} // namespace fat

} // namespace recovery
