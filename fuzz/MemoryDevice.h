// The sector device of the volume fuzz targets: 512-byte sectors over the input bytes, reading zeros
// past their end (up to ExtraSectors more), never writing.
#pragma once

#include "core/diskio/Device.h"

#include <cstdint>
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
        for (std::size_t i = 0; i < static_cast<std::size_t>(Count) * 512; ++i) {
            const std::size_t at = static_cast<std::size_t>(Sector) * 512 + i;
            Buffer[i] = at < Bytes.size() ? Bytes[at] : 0;
        }
        return true;
    }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
    std::vector<std::uint8_t> Bytes;
};

} // namespace recovery::fuzz
