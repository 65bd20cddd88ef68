// A read-only stream over an exFAT file's data: its cluster runs come from the FAT, or are consecutive
// under NoFatChain and for deleted files; bytes between ValidDataLength and DataLength read as zeros.
// A chain that ends early, repeats a cluster or leaves the volume fails the stream before any read.
#pragma once

#include "core/exfat/ExFATdrive.h"

#include <cstdint>
#include <span>
#include <string>

namespace recovery {

class TExFATFile;

class TExFATStream {
public:
    TExFATStream(TExFATdrive& Drive, const TExFATFile& File);
    // Up to Buffer.size() bytes from Position; fewer only at the end of the file or on a failure.
    std::size_t Read(std::span<std::uint8_t> Buffer);

    bool Failed() const { return !Fault.empty(); }
    bool ReadFailed() const { return DeviceFailed; }

    TExFATdrive& Drive;
    std::uint64_t Position = 0;
    std::uint64_t Size = 0;
    std::uint64_t ValidSize = 0;
    TClusterRuns Runs;
    // Why the stream failed ("" while it is good).
    std::string Fault;

private:
    bool DeviceFailed = false;
};

} // namespace recovery
