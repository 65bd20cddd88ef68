#include "core/fat/FATStream.h"

#include "core/fat/FATChecks.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cstring>

namespace recovery {

TFATStream::TFATStream(TFATdrive& Drive, const TFATFile& File, std::uint8_t FATNo)
    : Drive(Drive), FatFile(File), FATNo(FATNo),
      Size(static_cast<std::uint32_t>(static_cast<std::uint64_t>(File.Size) & 0xFFFFFFFF)),
      UseFAT(!File.IsDeletedItem() && FATNo != 0) {
    Restart(File.FirstCluster);
}

void TFATStream::Restart(std::uint32_t Cluster) {
    StartCluster = Cluster;
    CurCluster = Cluster;
    Position = 0;
    Fault.clear();
    DeviceFailed = false;
    Visited.clear();
    if (Size > 0 && !ValidCluster(Cluster)) {
        Fault = Format("first cluster %u is outside the volume", {Cluster});
        return;
    }
    if (UseFAT && Size > 0) {
        Visited.assign(static_cast<std::size_t>(Drive.CountOfClusters) + 2, false);
        Visited[Cluster] = true;
    }
}

bool TFATStream::ValidCluster(std::uint32_t Cluster) const {
    return Cluster >= 2 &&
           static_cast<std::uint64_t>(Cluster) <= static_cast<std::uint64_t>(Drive.CountOfClusters) + 1;
}

void TFATStream::SkipUsedClusters(std::uint8_t CopyIndex) {
    SkipUsed = !UseFAT;
    SkipCopy = CopyIndex;
}

std::uint32_t TFATStream::Follow(std::uint32_t Cluster) {
    if (SkipUsed) {
        // The next cluster after Cluster that is free in the copy used; none before the volume's end
        // ends the read.
        std::uint64_t next = static_cast<std::uint64_t>(Cluster) + 1;
        const std::uint64_t last = static_cast<std::uint64_t>(Drive.CountOfClusters) + 1;
        while (next <= last &&
               fat::GetClusterKind(Drive.FATtype, Drive.GetFAT(static_cast<std::uint32_t>(next), SkipCopy)) !=
                   ClusterFree) {
            ++next;
        }
        if (next > last) {
            Fault = Format("no free cluster after %u before the end of the volume", {Cluster});
            return 0;
        }
        return static_cast<std::uint32_t>(next);
    }
    const std::uint32_t next = Drive.NextCluster(Cluster, FATNo, UseFAT);
    if (!ValidCluster(next)) {
        Fault = Drive.IsEOC(next) ? Format("cluster chain ends at %u before the end of the file", {Cluster})
                                  : Format("cluster chain leaves the volume after %u", {Cluster});
        return 0;
    }
    if (UseFAT) {
        if (Visited[next]) {
            Fault = Format("cluster chain loops at %u", {next});
            return 0;
        }
        Visited[next] = true;
    }
    return next;
}

std::size_t TFATStream::Read(std::span<std::uint8_t> Buffer) {
    const std::uint32_t bytesPerSec = Drive.BPB.BytesPSec;
    const std::uint32_t bytesPerClus = Drive.BytePerClus;
    std::size_t done = 0;
    while (done < Buffer.size() && Position < Size && !Failed() && bytesPerClus != 0) {
        const std::size_t want = std::min<std::size_t>(Buffer.size() - done, Size - Position);
        // The run of contiguous clusters from CurCluster that covers as much of the request as it can.
        const std::uint32_t inCluster = Position % bytesPerClus;
        std::uint32_t last = CurCluster;
        std::uint64_t available = bytesPerClus - inCluster;
        std::uint32_t pending = 0;
        while (available < want) {
            const std::uint32_t next = Follow(last);
            if (next == 0) {
                break;
            }
            if (next != last + 1) {
                pending = next;
                break;
            }
            last = next;
            available += bytesPerClus;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(available, want));
        const std::uint64_t firstSector =
            static_cast<std::uint64_t>(Drive.ClusterToSector(CurCluster)) + inCluster / bytesPerSec;
        const std::uint32_t inSector = inCluster % bytesPerSec;
        const std::uint64_t sectors = (inSector + piece + bytesPerSec - 1) / bytesPerSec;
        if (firstSector > Drive.TotSec || sectors > Drive.TotSec - firstSector) {
            Fault = Format("cluster %u lies outside the volume", {CurCluster});
            break;
        }
        const auto count = static_cast<std::uint32_t>(sectors);
        std::span<std::uint8_t> target = Buffer.subspan(done, piece);
        bool read = false;
        if (inSector == 0 && piece == static_cast<std::size_t>(sectors) * bytesPerSec) {
            read = Drive.ReadSec(count, target, true, static_cast<std::int64_t>(firstSector));
        } else {
            Bounce.resize(static_cast<std::size_t>(sectors) * bytesPerSec);
            read = Drive.ReadSec(count, Bounce, true, static_cast<std::int64_t>(firstSector));
            if (read) {
                std::memcpy(target.data(), Bounce.data() + inSector, piece);
            }
        }
        if (!read) {
            DeviceFailed = true;
            Fault = Format("sectors %u..%u cannot be read", {firstSector, firstSector + sectors - 1});
            break;
        }
        done += piece;
        Position += static_cast<std::uint32_t>(piece);
        CurCluster = last;
        if (Position < Size && Position % bytesPerClus == 0) {
            // The run ended on a cluster boundary: step to the next cluster (already known when the run
            // broke at a jump of the chain).
            const std::uint32_t next = pending != 0 ? pending : Follow(CurCluster);
            if (next == 0) {
                break;
            }
            CurCluster = next;
        }
    }
    return done;
}

std::int64_t TFATStream::Seek(std::int64_t Offset, int Origin) {
    std::int64_t target = Offset;
    if (Origin == 1) {
        target = Position + Offset;
    } else if (Origin == 2) {
        if (Offset == 0) {
            return Size;
        }
        target = static_cast<std::int64_t>(Size) + Offset;
    }
    if (target == Position) {
        return Position;
    }
    if (StartCluster == 0 || target < 0 || target >= Size || Drive.BytePerClus == 0) {
        return Position;
    }
    const std::uint32_t savedCluster = CurCluster;
    const std::uint32_t savedPosition = Position;
    Restart(StartCluster);
    std::uint32_t cluster = StartCluster;
    for (std::uint32_t steps = static_cast<std::uint32_t>(target) / Drive.BytePerClus; steps > 0; --steps) {
        cluster = Follow(cluster);
        if (cluster == 0) {
            Fault.clear();
            CurCluster = savedCluster;
            Position = savedPosition;
            return Position;
        }
    }
    CurCluster = cluster;
    Position = static_cast<std::uint32_t>(target);
    return Position;
}

} // namespace recovery
