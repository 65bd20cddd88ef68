// The full lost-drive scan's loop with recording analysers: every sector once, in order, with the
// bytes that follow it in the buffer; the read-ahead the analysers ask for; cancel and failed reads
// still stop every analyser; exceptions of one analyser on one sector do not end the scan.
#include "core/diskio/FullScan.h"

#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/FaultyDevice.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace recovery::test {
namespace {

class TRecordingAnalyser final : public TLostDriveAnalyser {
public:
    explicit TRecordingAnalyser(std::uint32_t Wanted = 0) : Wanted(Wanted) {}
    const char* AnalyserName() const override { return "Recordinganalyser"; }
    std::uint32_t AnalyseSecStart(TDevice&) override {
        ++Starts;
        return Wanted;
    }
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override {
        Sectors.push_back(Sector);
        Avail.push_back(Data.size());
        // The bytes are the device's own.
        const auto* faulty = dynamic_cast<const TFaultyDevice*>(&Device);
        if (faulty != nullptr && faulty->Pattern(Sector)[5] != Data[5]) {
            ++WrongBytes;
        }
        if (Sector == ThrowAt) {
            throw std::runtime_error("analyser fault");
        }
    }
    void AnalyseSecStop(IProgress*) override { ++Stops; }

    std::uint32_t Wanted;
    std::int64_t ThrowAt = -1;
    int Starts = 0, Stops = 0, WrongBytes = 0;
    std::vector<std::int64_t> Sectors;
    std::vector<std::size_t> Avail;
};

class FullScanTest : public ::testing::Test {
protected:
    TProgramContext Context;
};

TEST(FullScanReadAheadTest, AtLeast64SectorsAndWantedBytesRoundedUp) {
    EXPECT_EQ(FullScanReadAhead(0, 512), 64u);
    EXPECT_EQ(FullScanReadAhead(1024, 512), 64u);
    EXPECT_EQ(FullScanReadAhead(64 * 512 + 1, 512), 65u) << "rounded up, not down";
    EXPECT_EQ(FullScanReadAhead(40000, 512), 79u);
    EXPECT_EQ(FullScanReadAhead(40000, 0), 64u);
}

TEST_F(FullScanTest, EverySectorOnceInOrderWithTheBytesBehindIt) {
    for (const std::int64_t size :
         {std::int64_t{2047}, std::int64_t{2048 + 64}, std::int64_t{4096 + 64}, std::int64_t{5000}}) {
        SCOPED_TRACE(size);
        TFaultyDevice device(size);
        TRecordingAnalyser first;
        TRecordingAnalyser second(40000); // wants 79 sectors after each one
        const TFullScanReport report = FindLostDrives(device, 0, size - 1, {&first, &second}, nullptr);
        EXPECT_EQ(report.End, TSectorScanEnd::Done);
        EXPECT_EQ(report.ReadAheadSectors, 79u);
        ASSERT_EQ(first.Sectors.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(first.Sectors, second.Sectors);
        for (std::int64_t i = 0; i < size; ++i) {
            ASSERT_EQ(first.Sectors[static_cast<std::size_t>(i)], i);
            // The rest of its chunk and the read-ahead behind it, cut at the range's end.
            const std::int64_t chunkEnd = (i / 2048 + 1) * 2048;
            const std::int64_t validEnd = std::min(chunkEnd + 79, size);
            ASSERT_EQ(first.Avail[static_cast<std::size_t>(i)],
                      static_cast<std::size_t>((validEnd - i) * 512))
                << "sector " << i;
            ASSERT_GE(first.Avail[static_cast<std::size_t>(i)],
                      static_cast<std::size_t>(std::min<std::int64_t>(40000, (size - i) * 512)));
        }
        EXPECT_EQ(first.WrongBytes, 0);
        EXPECT_EQ(first.Starts, 1);
        EXPECT_EQ(first.Stops, 1);
        EXPECT_EQ(second.Stops, 1);
        // Each sector was read from the device once.
        std::int64_t read = 0;
        for (const TTransfer& transfer : device.Transfers) {
            read += transfer.Count;
        }
        EXPECT_EQ(read, size);
    }
}

TEST_F(FullScanTest, ARangeInsideTheDeviceStartsAtItsFirstSector) {
    TFaultyDevice device(10000);
    TRecordingAnalyser analyser;
    FindLostDrives(device, 3000, 3999, {&analyser}, nullptr);
    ASSERT_EQ(analyser.Sectors.size(), 1000u);
    EXPECT_EQ(analyser.Sectors.front(), 3000);
    EXPECT_EQ(analyser.Sectors.back(), 3999);
    EXPECT_EQ(analyser.Avail.back(), 512u) << "nothing past the range";
}

TEST_F(FullScanTest, CancelStopsWithinOneSectorAndStillStopsEveryAnalyser) {
    class TCancelAfter final : public TProgressModel {
    public:
        using TProgressModel::TProgressModel;
        bool Cancelled() const override { return Position() >= 3001; }
    };
    TFaultyDevice device(10000);
    TCancelAfter progress(Context.Clock);
    TRecordingAnalyser first, second;
    const TFullScanReport report = FindLostDrives(device, 0, 9999, {&first, &second}, &progress);
    EXPECT_EQ(report.End, TSectorScanEnd::Cancelled);
    EXPECT_EQ(first.Sectors.size(), 3001u);
    EXPECT_EQ(second.Sectors.size(), 3001u);
    EXPECT_EQ(first.Stops, 1);
    EXPECT_EQ(second.Stops, 1);
}

TEST_F(FullScanTest, AnUnreadableChunkEndsTheScanAndStillStopsEveryAnalyser) {
    TFaultyDevice device(10000);
    device.BadReads = {5000};
    Context.Options.IgnoreAllErrors = false; // no port to ask: the read fails, as after Abort
    TRecordingAnalyser analyser;
    const TFullScanReport report = FindLostDrives(device, 0, 9999, {&analyser}, nullptr);
    EXPECT_EQ(report.End, TSectorScanEnd::ReadFailed);
    EXPECT_EQ(analyser.Sectors.size(), 4096u) << "two whole chunks; the third holds the bad sector";
    EXPECT_EQ(analyser.Stops, 1);
}

TEST_F(FullScanTest, AnAnalyserFaultSkipsThatSectorOnly) {
    TFaultyDevice device(3000);
    TRecordingAnalyser faulty, other;
    faulty.ThrowAt = 100;
    const TFullScanReport report = FindLostDrives(device, 0, 2999, {&faulty, &other}, nullptr);
    EXPECT_EQ(report.End, TSectorScanEnd::Done);
    EXPECT_EQ(faulty.Sectors.size(), 3000u);
    EXPECT_EQ(other.Sectors.size(), 3000u) << "the next analyser still sees sector 100";
}

TEST_F(FullScanTest, EmptyRangesStartNoAnalyser) {
    TFaultyDevice device(1000);
    TRecordingAnalyser analyser;
    EXPECT_EQ(FindLostDrives(device, 500, 500, {&analyser}, nullptr).End, TSectorScanEnd::EmptyRange);
    EXPECT_EQ(FindLostDrives(device, 600, 100, {&analyser}, nullptr).End, TSectorScanEnd::EmptyRange);
    EXPECT_EQ(analyser.Starts, 0);
    EXPECT_EQ(analyser.Stops, 0);
}

} // namespace
} // namespace recovery::test
