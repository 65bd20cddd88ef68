// The sector device of the volume fuzz targets: 512-byte sectors over the input bytes, reading zeros
// past their end (up to ExtraSectors more), never writing.
#pragma once

#include "core/diskio/Device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace recovery::fuzz {

class TMemoryDevice final : public TDevice {
public:
    explicit TMemoryDevice(std::vector<std::uint8_t> Image, std::int64_t ExtraSectors = 0)
        : Bytes(std::move(Image)) {
        BytesPerSec = 512;
        TotalSec = static_cast<std::int64_t>(Bytes.size() / 512) + ExtraSectors;
    }
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override {
        const std::size_t length =
            std::min<std::size_t>(static_cast<std::size_t>(Count) * 512, Buffer.size());
        const auto at = static_cast<std::uint64_t>(Sector) * 512;
        std::size_t copied = 0;
        if (Sector >= 0 && at < Bytes.size()) {
            copied = std::min<std::size_t>(length, Bytes.size() - static_cast<std::size_t>(at));
            std::memcpy(Buffer.data(), Bytes.data() + at, copied);
        }
        std::memset(Buffer.data() + copied, 0, length - copied);
        return true;
    }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
    std::vector<std::uint8_t> Bytes;
};

} // namespace recovery::fuzz
