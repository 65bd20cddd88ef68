#include "core/diskio/ReadAheadCache.h"

#include <algorithm>

namespace recovery {

bool TReadAheadCache::Serve(const TDevice& Device, std::int64_t& Sector, std::uint32_t& Count,
                            std::span<std::uint8_t>& Buffer, std::uint32_t BytesPerSec) {
    bool served = false;
    bool servedAll = false;
    for (TBlock& block : Blocks) {
        const bool covers = block.Owner == &Device && Sector >= block.FirstSec && Sector <= block.LastSec;
        if (served || !covers || Count == 0) {
            if (block.Counter > 0) {
                --block.Counter;
            }
            continue;
        }
        served = true;
        if (block.Counter < MaxCounter) {
            ++block.Counter;
        }
        const std::int64_t available = block.LastSec - Sector + 1;
        const std::uint32_t copy =
            static_cast<std::int64_t>(Count) <= available ? Count : static_cast<std::uint32_t>(available);
        const std::size_t offset = static_cast<std::size_t>(Sector - block.FirstSec) * BytesPerSec;
        const std::size_t bytes = static_cast<std::size_t>(copy) * BytesPerSec;
        if (offset > block.Data.size() || bytes > block.Data.size() - offset || bytes > Buffer.size()) {
            // A block that does not hold what its range says is dropped rather than trusted.
            block.Owner = nullptr;
            block.Counter = 0;
            continue;
        }
        std::copy_n(block.Data.begin() + static_cast<std::ptrdiff_t>(offset), bytes, Buffer.begin());
        Sector += copy;
        Count -= copy;
        Buffer = Buffer.subspan(bytes);
        servedAll = Count == 0;
    }
    return servedAll;
}

std::size_t TReadAheadCache::Victim() const {
    std::size_t victim = 0;
    for (std::size_t i = 1; i < BlockCount; ++i) {
        if (Blocks[i].Counter < Blocks[victim].Counter) {
            victim = i;
        }
    }
    return victim;
}

std::span<std::uint8_t> TReadAheadCache::BlockData(std::size_t Index, std::size_t Bytes) {
    TBlock& block = Blocks[Index];
    block.Owner = nullptr; // nothing valid in it until Fill
    block.Counter = 0;
    if (block.Data.size() < BlockBytes) {
        block.Data.assign(BlockBytes, 0);
    }
    return std::span<std::uint8_t>(block.Data).first(std::min(Bytes, BlockBytes));
}

void TReadAheadCache::Fill(std::size_t Index, const TDevice& Device, std::int64_t FirstSec,
                           std::int64_t LastSec) {
    TBlock& block = Blocks[Index];
    block.Owner = &Device;
    block.Counter = MaxCounter;
    block.FirstSec = FirstSec;
    block.LastSec = LastSec;
}

void TReadAheadCache::Release(const TDevice& Device) {
    for (TBlock& block : Blocks) {
        if (block.Owner == &Device) {
            block.Owner = nullptr;
            block.Counter = 0;
        }
    }
}

void TReadAheadCache::Invalidate(const TDevice& Device, std::int64_t FirstSec, std::int64_t LastSec) {
    for (TBlock& block : Blocks) {
        if (block.Owner == &Device && block.FirstSec <= LastSec && FirstSec <= block.LastSec) {
            block.Owner = nullptr;
            block.Counter = 0;
        }
    }
}

} // namespace recovery
