#include "core/exfat/ExFATStream.h"

#include "core/exfat/ExFATFile.h"
#include "core/startup/Format.h"

#include <algorithm>

namespace recovery {

TExFATStream::TExFATStream(TExFATdrive& Drive, const TExFATFile& File) : Drive(Drive) {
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
