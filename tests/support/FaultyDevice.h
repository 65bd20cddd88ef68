// A sector device in memory that fails where a test says: reads of chosen sectors fail (always, or
// only the first N times), writes of chosen sectors fail, and every raw transfer is recorded, so the
// device rules (bad-sector list, retries, fallbacks, cache) can be checked from the outside.
#pragma once

#include "core/diskio/Device.h"

#include <map>
#include <set>
#include <vector>

namespace recovery::test {

struct TTransfer {
    bool Write = false;
    std::int64_t Sector = 0;
    std::uint32_t Count = 0;
    bool operator==(const TTransfer&) const = default;
};

class TFaultyDevice final : public TDevice {
public:
    // A device of Sectors sectors whose byte i holds (i * 7 + i / SectorSize) & 0xFF.
    explicit TFaultyDevice(std::int64_t Sectors, std::uint16_t SectorSize = 512);
    // A device holding Image (its length rounded down to whole sectors).
    TFaultyDevice(const std::vector<std::uint8_t>& Image, std::uint16_t SectorSize);

    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override;
    bool WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                      std::int64_t Sector) override;

    // The expected content of one sector.
    std::vector<std::uint8_t> Pattern(std::int64_t Sector) const;

    std::vector<std::uint8_t> Bytes;
    std::set<std::int64_t> BadReads;            // always fail
    std::map<std::int64_t, int> FailReadsTimes; // fail this many times, then read
    std::set<std::int64_t> BadWrites;
    std::vector<TTransfer> Transfers;
};

} // namespace recovery::test

namespace recovery::test {

// A large device that holds only the sectors a test put there (all others read as zeros).
class TSparseDevice final : public TDevice {
public:
    TSparseDevice(std::int64_t Sectors, std::uint16_t SectorSize = 512);
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override;
    bool WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                      std::int64_t Sector) override;
    void Put(std::int64_t Sector, const std::vector<std::uint8_t>& Bytes);

    std::map<std::int64_t, std::vector<std::uint8_t>> Sectors;
    std::vector<std::int64_t> ReadLog; // first sector of every read
};

} // namespace recovery::test
