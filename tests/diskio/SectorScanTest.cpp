#include "core/diskio/SectorScan.h"

#include "tests/support/FaultyDevice.h"

#include <gtest/gtest.h>
#include <vector>

namespace recovery {
namespace {

struct TVisit {
    std::int64_t Sector;
    std::size_t Bytes;
    bool SameData;
};

std::vector<TVisit> Visits(test::TFaultyDevice& Device, const TSectorScanSettings& Settings,
                           TSectorScanResult& Result) {
    std::vector<TVisit> visits;
    Result = ScanSectors(Device, Settings, [&](std::int64_t Sector, std::span<const std::uint8_t> Data) {
        const auto start = Device.Bytes.begin() + Sector * Device.BytesPerSec;
        visits.push_back({Sector, Data.size(), std::equal(Data.begin(), Data.end(), start)});
    });
    return visits;
}

TEST(SectorScan, EverySectorOnceWithItsReadAhead) {
    struct TCase {
        const char* Name;
        std::int64_t First, Last;
        std::uint32_t Chunk, ReadAhead;
    };
    const std::vector<TCase> cases = {
        {"fewer sectors than a chunk", 3, 40, 2048, 64}, {"several chunks", 0, 299, 64, 8},
        {"chunks that end short", 5, 101, 16, 4},        {"read-ahead larger than a chunk", 0, 99, 8, 20},
        {"past the device end", 190, 5000, 16, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TFaultyDevice device(200, 512);
        TSectorScanSettings settings;
        settings.FirstSector = c.First;
        settings.LastSector = c.Last;
        settings.ChunkSectors = c.Chunk;
        settings.ReadAheadSectors = c.ReadAhead;
        TSectorScanResult result;
        const std::vector<TVisit> visits = Visits(device, settings, result);
        const std::int64_t last = std::min<std::int64_t>(c.Last, 199);
        EXPECT_EQ(result.End, TSectorScanEnd::Done);
        ASSERT_EQ(visits.size(), static_cast<std::size_t>(last - c.First + 1));
        for (std::size_t i = 0; i < visits.size(); ++i) {
            const std::int64_t sector = c.First + static_cast<std::int64_t>(i);
            EXPECT_EQ(visits[i].Sector, sector);
            EXPECT_TRUE(visits[i].SameData);
            // At least the sector and its read-ahead (clipped at the end), never past the range.
            EXPECT_GE(visits[i].Bytes,
                      static_cast<std::size_t>(std::min<std::int64_t>(c.ReadAhead + 1, last - sector + 1)) *
                          512);
            EXPECT_LE(visits[i].Bytes, static_cast<std::size_t>(last - sector + 1) * 512);
        }
        // Each sector read once: the transfers tile the range.
        std::int64_t next = c.First;
        for (const test::TTransfer& transfer : device.Transfers) {
            EXPECT_EQ(transfer.Sector, next);
            next += transfer.Count;
        }
        EXPECT_EQ(next, last + 1);
    }
}

TEST(SectorScan, FailedChunkEndsTheScan) {
    test::TFaultyDevice device(200, 512);
    device.BadReads.insert(70);
    TSectorScanSettings settings;
    settings.LastSector = 199;
    settings.ChunkSectors = 32;
    settings.ReadAheadSectors = 0;
    TSectorScanResult result;
    const std::vector<TVisit> visits = Visits(device, settings, result);
    EXPECT_EQ(result.End, TSectorScanEnd::ReadFailed);
    EXPECT_EQ(visits.size(), 64u);
    EXPECT_EQ(result.NextSector, 64);
}

TEST(SectorScan, EmptyRanges) {
    test::TFaultyDevice device(200, 512);
    TSectorScanSettings settings;
    settings.FirstSector = 200;
    settings.LastSector = 300;
    TSectorScanResult result;
    EXPECT_TRUE(Visits(device, settings, result).empty());
    EXPECT_EQ(result.End, TSectorScanEnd::EmptyRange);
    settings.FirstSector = 10;
    settings.LastSector = 9;
    EXPECT_TRUE(Visits(device, settings, result).empty());
    EXPECT_EQ(result.End, TSectorScanEnd::EmptyRange);
}

} // namespace
} // namespace recovery
