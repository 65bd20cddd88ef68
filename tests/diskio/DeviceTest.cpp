// The sector device rules on a fault-injecting device answered by a scripted port: which sectors enter
// the bad-sector list, how reads fall back and skip, how writes give up single sectors, the read-ahead
// cache, reads past the end, and the device record byte for byte.
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/ReadAheadCache.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ScriptedInteraction.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

using A = TReadErrorAnswer;

class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() {
        Context.Interaction = &Port;
        Context.Options.IgnoreAllErrors = false;
    }

    std::vector<std::uint8_t> Buffer(std::size_t Sectors) {
        return std::vector<std::uint8_t>(Sectors * 512, 0);
    }

    TProgramContext Context;
    TScriptedInteraction Port;
};

bool AllFiller(std::span<const std::uint8_t> Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == TDevice::FillerByte; });
}

TEST_F(DeviceTest, OnlyIgnoredSectorsEnterTheBadSectorList) {
    struct TCase {
        const char* Name;
        std::vector<A> Answers;
        bool IgnoreAllOption;
        bool ExpectOk;
        std::vector<TBadRange> ExpectList;
        bool ExpectFiller;
    };
    const std::vector<TCase> cases = {
        {"ignore", {A::Ignore}, false, true, {{5, 5}}, true},
        {"ignore all", {A::IgnoreAll}, false, true, {{5, 5}}, true},
        {"IgnoreAllErrors option", {}, true, true, {{5, 5}}, true},
        {"abort", {A::Abort}, false, false, {}, false},
        {"retry then reads fine", {A::Retry}, false, true, {}, false},
        {"retry all then reads fine", {A::RetryAll}, false, true, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFaultyDevice device(16);
        Context.Options.IgnoreAllErrors = c.IgnoreAllOption;
        Context.Options.IgnoreAll = false;
        if (std::string(c.Name).find("retry") != std::string::npos) {
            device.FailReadsTimes[5] = 2; // the run read and the first single read fail, the retry reads
        } else {
            device.BadReads.insert(5);
        }
        Port.ReadErrorAnswers.assign(c.Answers.begin(), c.Answers.end());
        auto buffer = Buffer(8);
        EXPECT_EQ(device.ReadSec(8, buffer, true, 0), c.ExpectOk);
        EXPECT_EQ(device.BadSecList, c.ExpectList);
        if (c.ExpectOk) {
            std::span<const std::uint8_t> sector5(buffer.data() + 5 * 512, 512);
            EXPECT_EQ(AllFiller(sector5), c.ExpectFiller);
            if (!c.ExpectFiller) {
                EXPECT_TRUE(std::equal(sector5.begin(), sector5.end(), device.Pattern(5).begin()));
            }
            EXPECT_EQ(device.IgnoredSectors, c.ExpectFiller ? 1 : 0);
        }
    }
}

TEST_F(DeviceTest, AFailedRunFallsBackToSingleSectorsOnceAndExtendsOneRange) {
    TFaultyDevice device(200);
    device.BadReads = {40, 41, 42};
    Context.Options.IgnoreAllErrors = true;
    auto buffer = Buffer(100);
    ASSERT_TRUE(device.ReadSec(100, buffer, true, 0));
    EXPECT_EQ(device.BadSecList, (std::vector<TBadRange>{{40, 42}})) << "adjacent failures extend one range";
    // One run attempt, then 100 single reads (the three bad ones included).
    ASSERT_EQ(device.Transfers.size(), 101u);
    EXPECT_EQ(device.Transfers.front(), (TTransfer{false, 0, 100}));
    EXPECT_TRUE(std::all_of(device.Transfers.begin() + 1, device.Transfers.end(),
                            [](const TTransfer& t) { return t.Count == 1; }));
    EXPECT_TRUE(Port.ReadErrorQuestions.empty());

    // A later run over the recorded range reads around it without touching the medium there.
    device.Transfers.clear();
    auto again = Buffer(10);
    ASSERT_TRUE(device.ReadSec(10, again, true, 38));
    EXPECT_EQ(device.Transfers, (std::vector<TTransfer>{{false, 38, 2}, {false, 43, 5}}));
    EXPECT_TRUE(AllFiller(std::span<const std::uint8_t>(again.data() + 2 * 512, 3 * 512)));
}

TEST_F(DeviceTest, WithoutShowErrorsTheFirstBadSectorFailsTheReadAndIsNotListed) {
    TFaultyDevice device(16);
    device.BadReads.insert(3);
    auto buffer = Buffer(4);
    EXPECT_FALSE(device.ReadSec(4, buffer, false, 0));
    EXPECT_TRUE(Port.ReadErrorQuestions.empty());
    EXPECT_TRUE(device.BadSecList.empty());
}

TEST_F(DeviceTest, TheQuestionNamesTheDeviceSectorAndRemainingBlocks) {
    TFaultyDevice device(16);
    device.BadReads.insert(6);
    Port.ReadErrorAnswers = {A::Ignore};
    auto buffer = Buffer(4);
    ASSERT_TRUE(device.ReadSec(4, buffer, true, 4));
    ASSERT_EQ(Port.ReadErrorQuestions.size(), 1u);
    EXPECT_EQ(Port.ReadErrorQuestions[0].Sector, 6);
    EXPECT_EQ(Port.ReadErrorQuestions[0].Count, 2u);
    EXPECT_NE(Port.Questions[0].find("LBA: 6, blocks: 2"), std::string::npos) << Port.Questions[0];
}

TEST_F(DeviceTest, ReadsPastTheEndOrIntoASmallBufferFailAtOnce) {
    TFaultyDevice device(10);
    auto buffer = Buffer(2);
    EXPECT_TRUE(device.ReadSec(1, buffer, true, 9));
    const struct {
        std::uint32_t Count;
        std::int64_t Sector;
        std::size_t BufferSectors;
    } cases[] = {{1, 10, 2}, {2, 9, 2}, {1, -1, 2}, {3, 0, 2}, {0xFFFFFFFF, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sector);
        device.Transfers.clear();
        auto small = Buffer(c.BufferSectors);
        EXPECT_FALSE(device.ReadSec(c.Count, small, true, c.Sector));
        EXPECT_TRUE(device.Transfers.empty()) << "nothing may reach the medium";
        EXPECT_TRUE(device.BadSecList.empty());
        EXPECT_TRUE(std::none_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0x20; }));
    }
}

TEST_F(DeviceTest, WriteAfterIgnoreSkipsOnlyFailingSectorsAndReportsFailure) {
    struct TCase {
        const char* Name;
        std::set<std::int64_t> Bad;
        std::vector<A> Answers;
        bool ExpectOk;
        std::size_t ExpectSingleWrites;
    };
    const std::vector<TCase> cases = {
        {"one bad sector, ignore", {3}, {A::Ignore}, false, 8},
        {"abort", {3}, {A::Abort}, false, 0},
        {"retry then ignore", {3}, {A::Retry, A::Ignore}, false, 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFaultyDevice device(16);
        device.BadWrites = c.Bad;
        Port.ReadErrorAnswers.assign(c.Answers.begin(), c.Answers.end());
        std::vector<std::uint8_t> data(8 * 512, 0x5A);
        EXPECT_EQ(device.WriteSec(8, data, 0, 0), c.ExpectOk);
        std::size_t singles = 0;
        for (const TTransfer& t : device.Transfers) {
            EXPECT_GT(t.Count, 0u) << "no zero-count write";
            singles += t.Count == 1 ? 1 : 0;
        }
        EXPECT_EQ(singles, c.ExpectSingleWrites);
        if (c.ExpectSingleWrites > 0) {
            for (std::int64_t s = 0; s < 8; ++s) {
                EXPECT_EQ(device.Bytes[static_cast<std::size_t>(s) * 512] == 0x5A, c.Bad.count(s) == 0) << s;
            }
        }
    }
}

TEST_F(DeviceTest, AWriteThatFailsEverywhereGivesUp128SectorsAtMost) {
    TFaultyDevice device(400);
    for (std::int64_t s = 0; s < 400; ++s) {
        device.BadWrites.insert(s);
    }
    Port.ReadErrorAnswers = {A::Ignore};
    std::vector<std::uint8_t> data(300 * 512, 1);
    EXPECT_FALSE(device.WriteSec(300, data, 0, 0));
    EXPECT_EQ(device.Transfers.size(), 1u + 128u);
}

TEST_F(DeviceTest, TheCacheServesRepeatedReadsAndAWriteInvalidatesIt) {
    TFaultyDevice device(4096);
    device.ResetReadAhead();
    EXPECT_EQ(device.ReadAheadSecs, 2048u) << "1 MiB worth of 512-byte sectors";
    device.SetCacheEnabled(true);
    auto buffer = Buffer(4);
    ASSERT_TRUE(device.ReadSec(4, buffer, true, 10));
    ASSERT_TRUE(device.ReadSec(4, buffer, true, 20));
    EXPECT_EQ(device.Transfers, (std::vector<TTransfer>{{false, 10, 2048}})) << "one block, then hits";
    std::vector<std::uint8_t> data(512, 0x77);
    ASSERT_TRUE(device.WriteSec(1, data, 21, 0));
    device.Transfers.clear();
    ASSERT_TRUE(device.ReadSec(1, buffer, true, 21));
    EXPECT_EQ(buffer[0], 0x77) << "a read after a write sees the new bytes";
    EXPECT_FALSE(device.Transfers.empty());

    // A block that needed ignored sectors is not kept.
    TFaultyDevice faulty(4096);
    faulty.ResetReadAhead();
    faulty.SetCacheEnabled(true);
    faulty.BadReads.insert(100);
    Context.Options.IgnoreAllErrors = true;
    ASSERT_TRUE(faulty.ReadSec(1, buffer, true, 90));
    faulty.Transfers.clear();
    ASSERT_TRUE(faulty.ReadSec(1, buffer, true, 91));
    EXPECT_FALSE(faulty.Transfers.empty());
    EXPECT_EQ(faulty.SetCacheEnabled(false), true);
    // Only the sectors asked for count as ignored: the bad sector 100 lay in the read ahead alone.
    EXPECT_EQ(faulty.IgnoredSectors, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 512), faulty.Pattern(91));
}

TEST_F(DeviceTest, TheDeviceRecordHasItsGoldenLayout) {
    TLocalDevice device;
    device.CacheEnabled = true;
    device.DevType = DevTypeFixed;
    device.DevNumber = 0x0102;
    device.Attr = 1;
    device.TotalSec = 0x1122334455;
    device.SecPerTrack = 63;
    device.Heads = 0;
    device.TracksPerHead = 1000;
    device.BytesPerSec = 512;
    device.InfoFlags = 1;
    device.ReadAheadSecs = 2048;
    device.BadSecList = {{7, 9}};
    device.Geometry.MediaType = MediaFixed;
    device.DriveInfo.StartingOffset = 0x100000;
    device.Driver = DriverPhysical;
    device.DriveNo = 129;
    TSessionWriter writer;
    device.SaveToStream(writer);
    const std::vector<std::uint8_t>& b = writer.Data();
    ASSERT_EQ(b.size(), TDevice::BaseRecordSize + 16 + 5);
    const std::vector<std::uint8_t> head = {
        1, 1, 1, 1, 3,    0x02, 0x01, 0x01, 0x00, 0x55, 0x44, 0x33, 0x22, 0x11, 0,    0, 0, 63, 0, 0, 0,
        0, 0, 0, 0, 0xE8, 0x03, 0,    0,    0x00, 0x02, 0x01, 0x00, 0,    0x00, 0x08, 0, 0, 1,  0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    EXPECT_EQ(b[42], 7);
    EXPECT_EQ(b[50], 9);
    EXPECT_EQ(b[1950 + 16 + 8], MediaFixed) << "Geometry's media type";
    EXPECT_EQ(b[1974 + 16 + 2], 0x10) << "DriveInfo's starting offset";
    EXPECT_EQ(b[2006 + 16], DriverPhysical);
    EXPECT_EQ(b[2006 + 16 + 1], 129);

    TLocalDevice loaded;
    TSessionReader reader(b);
    std::string fault;
    ASSERT_TRUE(loaded.LoadFromStream(reader, fault)) << fault;
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(loaded.TotalSec, device.TotalSec);
    EXPECT_EQ(loaded.BadSecList, device.BadSecList);
    EXPECT_EQ(loaded.DriveNo, 129u);
    EXPECT_EQ(loaded.Geometry, device.Geometry);
}

TEST_F(DeviceTest, OutOfRangeRecordValuesAreFaultsAndImpossibleCountsAreDamage) {
    TImageFileDevice valid;
    valid.BytesPerSec = 512;
    valid.TotalSec = 100;
    valid.ReadAheadSecs = 2048;
    valid.FileName = u"/images/disk.img";
    struct TCase {
        const char* Name;
        std::size_t Offset;
        std::vector<std::uint8_t> Bytes;
        bool Damage;
    };
    const std::vector<TCase> cases = {
        {"BytesPerSec 0", 29, {0, 0}, false},
        {"BytesPerSec 1000", 29, {0xE8, 0x03}, false},
        {"BytesPerSec 8192", 29, {0x00, 0x20}, false},
        {"DevType 7", 4, {7}, false},
        {"ReadAheadSecs beyond 1 MiB", 34, {0x01, 0x08, 0, 0}, false},
        {"negative TotalSec", 9, {0, 0, 0, 0, 0, 0, 0, 0x80}, false},
        {"bad ranges beyond the bytes left", 38, {0xFF, 0xFF, 0, 0}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionWriter writer;
        valid.SaveToStream(writer);
        std::vector<std::uint8_t> bytes = writer.Data();
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.Offset));
        TImageFileDevice loaded;
        TSessionReader reader(bytes);
        std::string fault;
        EXPECT_FALSE(loaded.LoadFromStream(reader, fault));
        EXPECT_EQ(reader.Damaged(), c.Damage);
        EXPECT_EQ(fault.empty(), c.Damage);
        if (!c.Damage) {
            EXPECT_TRUE(reader.AtEnd()) << "a semantic fault still reads the record to its end";
        }
    }
}

} // namespace
} // namespace recovery::test
