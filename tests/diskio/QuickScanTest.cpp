// The quick scan's walk: which positions it visits on images and disks, the extended boot record test,
// the window it hands to the probe, cancel, and ranges beyond 2^32 sectors.
#include "core/diskio/QuickScan.h"

#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

std::vector<std::int64_t> Walk(const TQuickScanGeometry& Geometry, std::int64_t From, std::size_t Steps) {
    std::vector<std::int64_t> visited;
    std::int64_t sector = From;
    for (std::size_t i = 0; i < Steps; ++i) {
        sector = Geometry.NextSector(sector, false);
        visited.push_back(sector);
    }
    return visited;
}

TEST(QuickScanGeometryTest, TheStandardGeometryVisitsTrackCylinderAndAlignmentBoundaries) {
    const TQuickScanGeometry geometry;
    EXPECT_EQ(Walk(geometry, 0, 11), (std::vector<std::int64_t>{63, 2048, 4096, 6144, 8192, 10240, 12288,
                                                                14336, 16065, 16384, 18432}));
    // One track after an extended boot record, wherever it lies.
    EXPECT_EQ(geometry.NextSector(16065, true), 16128);
    EXPECT_EQ(geometry.NextSector(0, true), 63) << "the first track comes first";
}

TEST(QuickScanGeometryTest, ImagesAndMissingGeometriesUseTheStandardOne) {
    struct TCase {
        const char* Name;
        std::uint16_t InfoFlags;
        std::uint32_t SecPerTrack, Heads;
        std::uint32_t WantTrack;
        std::int64_t WantCylinder, WantExtra;
    };
    const TCase cases[] = {
        {"image with one sector per track", InfoIsImageFile, 1, 1, 63, 16065, 0},
        {"disk without geometry", 0, 0, 0, 63, 16065, 0},
        {"disk with no heads", 0, 63, 0, 63, 16065, 0},
        {"disk of 255 x 63", 0, 63, 255, 63, 16065, 0},
        {"disk of 16 x 32", 0, 32, 16, 32, 512, 16065},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSparseDevice device(100000);
        device.InfoFlags = c.InfoFlags;
        device.SecPerTrack = c.SecPerTrack;
        device.Heads = c.Heads;
        const TQuickScanGeometry geometry = TQuickScanGeometry::ForDevice(device);
        EXPECT_EQ(geometry.SecPerTrack, c.WantTrack);
        EXPECT_EQ(geometry.SecPerCyl, c.WantCylinder);
        EXPECT_EQ(geometry.ExtraSecPerCyl, c.WantExtra);
    }
    // A disk with its own geometry still visits the standard boundaries.
    TQuickScanGeometry own;
    own.SecPerTrack = 32;
    own.SecPerCyl = 512;
    own.ExtraSecPerCyl = 16065;
    EXPECT_EQ(Walk(own, 0, 4), (std::vector<std::int64_t>{32, 63, 512, 1024}));
    EXPECT_EQ(own.NextSector(15872, false), 16065);
}

TEST(QuickScanGeometryTest, PositionsNear2To32AdvanceWithoutWrapping) {
    const TQuickScanGeometry geometry;
    const std::int64_t top = std::int64_t{1} << 32;
    for (const std::int64_t sector : {top - 1, top, top + 1, (std::int64_t{1} << 40) - 5}) {
        SCOPED_TRACE(sector);
        const std::int64_t next = geometry.NextSector(sector, false);
        EXPECT_GT(next, sector);
        EXPECT_LE(next - sector, 2048);
        EXPECT_TRUE(next % 2048 == 0 || next % 16065 == 0);
    }
    EXPECT_EQ(geometry.NextSector(top - 1, false), top) << "2^32 is a multiple of 2048";
}

std::vector<std::uint8_t> Epbr(std::vector<TPartEntry> Entries) {
    return TableSector(Entries);
}

TEST(IsEPBRTest, EntriesMustLookLikeLogicalDrivesAndNextRecords) {
    const TQuickScanGeometry geometry;
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Sector;
        bool Want;
    };
    std::vector<std::uint8_t> noSignature = Epbr({{0, 0x06, 63, 20000}});
    noSignature[511] = 0;
    std::vector<std::uint8_t> headTwo = Epbr({{0, 0x06, 63, 20000}});
    headTwo[446 + 1] = 2;
    std::vector<std::uint8_t> sectorTwo = Epbr({{0, 0x06, 63, 20000}});
    sectorTwo[446 + 2] = 2;
    std::vector<std::uint8_t> sectorOneHeadOne = Epbr({{0, 0x06, 63, 20000}});
    sectorOneHeadOne[446 + 1] = 1;
    sectorOneHeadOne[446 + 2] = 0xC1; // cylinder bits above the sector number
    const TCase cases[] = {
        {"a logical drive one track in", Epbr({{0, 0x06, 63, 20000}}), true},
        {"a logical drive and the next record", Epbr({{0, 0x07, 63, 20000}, {0, 0x05, 32130, 40000}}), true},
        {"no signature", noSignature, false},
        {"an active entry", Epbr({{0x80, 0x06, 63, 20000}}), false},
        {"a start off the cylinder", Epbr({{0, 0x06, 2048, 20000}}), false},
        {"start head 2", headTwo, false},
        {"start sector 2", sectorTwo, false},
        {"start sector 1 with cylinder bits, head 1", sectorOneHeadOne, true},
        {"no used entry", Epbr({}), false},
        {"counts of 0", Epbr({{0, 0x06, 63, 0}}), false},
        {"counts above the device", Epbr({{0, 0x06, 63, 600000}, {0, 0x05, 16065, 500000}}), false},
        {"counts that wrap 32 bits", Epbr({{0, 0x06, 63, 0xFFFFFFFF}, {0, 0x05, 16065, 2}}), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsEPBR(c.Sector, geometry, 1000000), c.Want);
    }
    EXPECT_TRUE(
        IsEPBR(Epbr({{0, 0x06, 63, 0xFFFFFFFF}, {0, 0x05, 16065, 2}}), geometry, std::int64_t{1} << 33))
        << "the sum is taken in 64 bits";
    EXPECT_FALSE(IsEPBR(std::vector<std::uint8_t>(100), geometry, 1000000)) << "a short buffer";
}

class QuickScanTest : public ::testing::Test {
protected:
    TProgramContext Context;

    // The positions a scan of Device visits, and the windows it hands over.
    struct TVisit {
        std::int64_t Sector;
        std::int64_t First;
        std::int64_t Count;
    };
    static std::vector<TVisit> Record(TDevice& Device, std::int64_t Start, std::int64_t End,
                                      IProgress* Progress = nullptr, TQuickScanResult* Result = nullptr) {
        std::vector<TVisit> visits;
        const TQuickScanResult result = RunQuickScan(
            Device, Start, End, Progress, [&](std::int64_t Sector, const TQuickScanWindow& Window) {
                visits.push_back({Sector, Window.First, Window.Count});
                return 0;
            });
        if (Result != nullptr) {
            *Result = result;
        }
        return visits;
    }
};

TEST_F(QuickScanTest, AScanVisitsEveryBoundaryWithItsWindowAndTheRangeEnd) {
    TSparseDevice device(20000);
    device.InfoFlags = InfoIsImageFile;
    TQuickScanResult result;
    const std::vector<TVisit> visits = Record(device, 0, 19999, nullptr, &result);
    std::vector<std::int64_t> sectors;
    for (const TVisit& visit : visits) {
        sectors.push_back(visit.Sector);
    }
    EXPECT_EQ(sectors, (std::vector<std::int64_t>{63, 2048, 4096, 6144, 8192, 10240, 12288, 14336, 16065,
                                                  16384, 18432, 20000}));
    ASSERT_FALSE(visits.empty());
    EXPECT_EQ(visits[0].First, 62) << "the sector before the position";
    EXPECT_EQ(visits[0].Count, 8) << "and six after it";
    EXPECT_EQ(visits.back().First, 19999) << "after the walk, the range's last sector alone";
    EXPECT_EQ(visits.back().Count, 1);
    EXPECT_EQ(result.Visited, 11);
    EXPECT_FALSE(device.CacheEnabled);
}

TEST_F(QuickScanTest, AnExtendedBootRecordSendsTheScanOneTrackOn) {
    TSparseDevice device(40000);
    device.InfoFlags = InfoIsImageFile;
    device.Put(16065, TableSector({{0, 0x06, 63, 10000}, {0, 0x05, 16065, 10000}}));
    const std::vector<TVisit> visits = Record(device, 10000, 20000);
    std::vector<std::int64_t> sectors;
    for (const TVisit& visit : visits) {
        sectors.push_back(visit.Sector);
    }
    EXPECT_EQ(sectors, (std::vector<std::int64_t>{10240, 12288, 14336, 16065, 16128, 16384, 18432, 20001}));
}

TEST_F(QuickScanTest, EmptyAndInvertedRangesVisitNothing) {
    TSparseDevice device(5000);
    for (const auto& [start, end] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {100, 100}, {200, 100}, {-5, 100}, {5000, 9000}}) {
        SCOPED_TRACE(start);
        TQuickScanResult result;
        EXPECT_TRUE(Record(device, start, end, nullptr, &result).empty());
        EXPECT_TRUE(result.EmptyRange);
    }
}

TEST_F(QuickScanTest, CancelStopsAtTheNextPositionAndKeepsTheCacheSwitch) {
    class TCancelAfter final : public TProgressModel {
    public:
        using TProgressModel::TProgressModel;
        bool Cancelled() const override { return Position() > 3000; }
    };
    TSparseDevice device(100000);
    device.InfoFlags = InfoIsImageFile;
    device.CacheEnabled = true;
    TCancelAfter progress(Context.Clock);
    TQuickScanResult result;
    const std::vector<TVisit> visits = Record(device, 0, 99999, &progress, &result);
    EXPECT_TRUE(result.Cancelled);
    ASSERT_EQ(visits.size(), 2u) << "63 and 2048; cancelled after 4096 is reached";
    EXPECT_TRUE(device.CacheEnabled) << "restored after the scan";
}

TEST_F(QuickScanTest, ARangeBeyond2To32SectorsIsWalkedToItsEnd) {
    const std::int64_t top = std::int64_t{1} << 32;
    TSparseDevice device(top + 100000);
    device.InfoFlags = InfoIsImageFile;
    std::int64_t found = -1;
    std::int64_t last = 0;
    const std::int64_t planted = top + 2048 * 5;
    device.Put(planted, FatBootSector(20000));
    const TQuickScanResult result = RunQuickScan(
        device, top - 50000, top + 99999, nullptr, [&](std::int64_t Sector, const TQuickScanWindow& Window) {
            const std::span<const std::uint8_t> own = Window.At(Sector);
            if (!own.empty() && own[0] == 0xEB && own[510] == 0x55) {
                found = Sector;
            }
            last = Sector;
            return 0;
        });
    EXPECT_EQ(found, planted);
    EXPECT_EQ(last, top + 100000) << "the final look at the range's last sector";
    EXPECT_FALSE(result.Cancelled);
}

TEST_F(QuickScanTest, AnUnreadableNeighbourDoesNotHideTheVisitedSector) {
    TFaultyDevice device(5000);
    device.InfoFlags = InfoIsImageFile;
    device.BadReads = {2050};
    Context.Options.IgnoreAllErrors = false;
    std::vector<TVisit> visits = Record(device, 0, 4999);
    ASSERT_GE(visits.size(), 2u);
    EXPECT_EQ(visits[1].Sector, 2048);
    EXPECT_EQ(visits[1].First, 2048) << "read alone after the window failed";
    EXPECT_EQ(visits[1].Count, 1);

    // Where errors are ignored anyway the window stays whole, the bad sector filled.
    Context.Options.IgnoreAllErrors = true;
    visits = Record(device, 0, 4999);
    ASSERT_GE(visits.size(), 2u);
    EXPECT_EQ(visits[1].First, 2047);
    EXPECT_EQ(visits[1].Count, 8);
}

} // namespace
} // namespace recovery::test
