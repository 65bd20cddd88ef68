// The program-wide read-ahead cache of sector devices: four blocks of at most 1 MiB, each owned by one
// device, evicted by a 4-bit use counter that rises on every hit and falls on every miss. It keeps only
// sectors that were read successfully; a write drops every block it overlaps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

class TDevice;

class TReadAheadCache {
public:
    static constexpr std::size_t BlockCount = 4;
    static constexpr std::size_t BlockBytes = 1048576;
    static constexpr std::uint8_t MaxCounter = 15;

    struct TBlock {
        const TDevice* Owner = nullptr;
        std::uint8_t Counter = 0;
        std::int64_t FirstSec = 0;
        std::int64_t LastSec = -1;
        std::vector<std::uint8_t> Data; // allocated on first use
    };

    // The global switch (the option EnableCache).
    bool Enabled = true;

    // Copies what one block holds of the request and advances Sector, Count and Buffer past it; true
    // when the whole request was served.
    bool Serve(const TDevice& Device, std::int64_t& Sector, std::uint32_t& Count,
               std::span<std::uint8_t>& Buffer, std::uint32_t BytesPerSec);
    // The block to refill: the smallest counter, the lowest index on ties.
    std::size_t Victim() const;
    // Storage for Bytes bytes of block Index (at most BlockBytes).
    std::span<std::uint8_t> BlockData(std::size_t Index, std::size_t Bytes);
    void Fill(std::size_t Index, const TDevice& Device, std::int64_t FirstSec, std::int64_t LastSec);
    // Frees every block of Device (it is being destroyed).
    void Release(const TDevice& Device);
    // Drops Device's blocks that overlap FirstSec..LastSec.
    void Invalidate(const TDevice& Device, std::int64_t FirstSec, std::int64_t LastSec);

    const TBlock& Block(std::size_t Index) const { return Blocks[Index]; }

private:
    std::array<TBlock, BlockCount> Blocks;
};

} // namespace recovery
