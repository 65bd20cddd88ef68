#include "core/raw/RawFile.h"

#include "core/model/SaveState.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawStream.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

class RawFileTest : public ::testing::Test {
protected:
    RawFileTest() : Device(400, 512) {
        Drive.Device = &Device;
        Drive.PartOfs = 0;
        Drive.CreateRootDirs();
        File.Drive = &Drive;
        File.StartSector = 10;
        File.Size = 300 * 512 + 77;
        File.Name = u"sector 10.JPG";
        // No one to ask: a sector that cannot be read fails the read.
        Context.Options.IgnoreAllErrors = false;
    }

    std::vector<std::uint8_t> Expected(std::int64_t From, std::int64_t Count) const {
        const auto start = Device.Bytes.begin() + 10 * 512 + From;
        return std::vector<std::uint8_t>(start, start + Count);
    }

    TProgramContext Context;
    test::TFaultyDevice Device;
    TRawdrive Drive;
    TRawFile File;
};

TEST_F(RawFileTest, SavesItsSizeInSectorRuns) {
    const std::filesystem::path target = test::MakeTempDir("raw") / "a.JPG";
    TSaveState state;
    state.Buffer.resize(64 * 512);
    ASSERT_TRUE(File.SaveTo(target, state)) << ToUtf8(state.LastError);
    EXPECT_EQ(test::ReadBytes(target), Expected(0, File.Size));
    // Whole-sector runs of the buffer's size, the last partial sector read as one.
    ASSERT_GE(Device.Transfers.size(), 5u);
    EXPECT_EQ(Device.Transfers[0], (test::TTransfer{false, 10, 64}));
    EXPECT_EQ(Device.Transfers[1], (test::TTransfer{false, 74, 64}));
}

TEST_F(RawFileTest, FailedRunFallsBackToSingleSectorsAndFails) {
    Device.FailReadsTimes[50] = 1; // the run fails once, the sector reads again
    const std::filesystem::path dir = test::MakeTempDir("raw");
    TSaveState state;
    state.IgnoreErrors = true;
    ASSERT_TRUE(File.SaveTo(dir / "a.JPG", state)) << ToUtf8(state.LastError);
    EXPECT_EQ(test::ReadBytes(dir / "a.JPG"), Expected(0, File.Size));

    Device.BadReads.insert(120);
    state.LastError.clear();
    EXPECT_FALSE(File.SaveTo(dir / "b.JPG", state));
    EXPECT_NE(ToUtf8(state.LastError).find("Could not read source file!"), std::string::npos);
    // The sectors before the bad one were written.
    EXPECT_EQ(test::ReadBytes(dir / "b.JPG"), Expected(0, 110 * 512));
}

TEST_F(RawFileTest, StreamReadsAndSeeks) {
    TRawStream stream(File);
    EXPECT_EQ(stream.Size(), File.Size);
    std::vector<std::uint8_t> buffer(1000);
    EXPECT_EQ(stream.Seek(100, TRawStream::TOrigin::Begin), 100);
    ASSERT_EQ(stream.Read(buffer), 1000u);
    EXPECT_EQ(buffer, Expected(100, 1000));
    EXPECT_EQ(stream.Position(), 1100);
    // Targets at or beyond the end, or before the start, leave the position.
    EXPECT_EQ(stream.Seek(0, TRawStream::TOrigin::End), 1100);
    EXPECT_EQ(stream.Seek(-2000, TRawStream::TOrigin::Current), 1100);
    EXPECT_EQ(stream.Seek(-10, TRawStream::TOrigin::End), File.Size - 10);
    EXPECT_EQ(stream.Read(buffer), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 10), Expected(File.Size - 10, 10));
    EXPECT_EQ(stream.Read(buffer), 0u);
    EXPECT_FALSE(stream.ReadFailed());
}

TEST_F(RawFileTest, StreamStopsAtABadSector) {
    Device.BadReads.insert(12);
    TRawStream stream(File);
    std::vector<std::uint8_t> buffer(4 * 512);
    EXPECT_EQ(stream.Read(buffer), 2u * 512);
    EXPECT_TRUE(stream.ReadFailed());
}

TEST_F(RawFileTest, NoDriveIsAFailure) {
    File.Drive = nullptr;
    TSaveState state;
    state.IgnoreErrors = true;
    EXPECT_FALSE(File.SaveTo(test::MakeTempDir("raw") / "a.JPG", state));
    EXPECT_NE(ToUtf8(state.LastError).find("Could not open source file!"), std::string::npos);
}

} // namespace
} // namespace recovery

namespace recovery {
namespace {

TEST(RawDirectory, CompareItemsByColumn) {
    TRawDirectory folder;
    TRawDirectory sub;
    sub.Name = u"ZZZ";
    TRawFile a, b;
    a.Name = u"sector 9.JPG", a.StartSector = 9, a.Size = 5000, a.TypeText = "JPG",
    a.Condition = ConditionGood;
    b.Name = u"sector 10.PNG", b.StartSector = 10, b.Size = 100, b.TypeText = "PNG",
    b.Condition = ConditionPoor;
    struct TCase {
        int Column;
        int Expected; // of CompareItems(a, b)
    };
    const std::vector<TCase> cases = {{0, 1}, {1, 1}, {3, -1}, {4, -1}, {5, -1}, {8, 0}, {2, 0}, {6, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Column);
        EXPECT_EQ(folder.CompareItems(a, b, c.Column), c.Expected);
        EXPECT_EQ(folder.CompareItems(b, a, c.Column), -c.Expected);
    }
    // Folders before files in every column.
    EXPECT_EQ(folder.CompareItems(sub, a, 0), -1);
    EXPECT_EQ(folder.CompareItems(a, sub, 3), 1);
}

} // namespace
} // namespace recovery

namespace recovery::test {
namespace {

// The window's "Find lost data" on a raw drive: the drive says why and searches nothing.
TEST(Rawdrive, FindLostDataExplainsAndSearchesNothing) {
    TProgramContext context;
    TScriptedInteraction port;
    context.Interaction = &port;
    TRawdrive drive;
    drive.CreateRootDirs();
    TCustomDrive& any = drive;
    EXPECT_FALSE(any.FindLostData({}));
    ASSERT_EQ(port.Questions.size(), 1u);
    EXPECT_NE(port.Questions[0].find("found by a drive scan"), std::string::npos) << port.Questions[0];
    EXPECT_TRUE(drive.LostDir->Children->empty());
}

} // namespace
} // namespace recovery::test
