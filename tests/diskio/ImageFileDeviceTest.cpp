// Image files: opening with the sector-size and partition-table questions, reading whole sectors only,
// creating an image from a device (chunks, refused targets, cancel) and writing one back within range.
#include "core/diskio/ImageFileDevice.h"

#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace recovery::test {
namespace {

class ImageFileDeviceTest : public ::testing::Test {
protected:
    ImageFileDeviceTest() { Context.Interaction = &Port; }

    std::filesystem::path WriteImage(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
        const auto path = Dir / Name;
        WriteFile(path, std::string(Bytes.begin(), Bytes.end()));
        return path;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::filesystem::path Dir = MakeTempDir("images");
};

TEST_F(ImageFileDeviceTest, OpeningAsksSectorSizeAndTableAndCountsWholeSectors) {
    struct TCase {
        const char* Name;
        std::size_t Bytes;
        std::optional<std::uint32_t> SectorSize;
        bool Table;
        std::int64_t ExpectSectors;
        std::uint16_t ExpectFlags;
    };
    const std::vector<TCase> cases = {
        {"floppy, no table", 1474560, 512, false, 2880, InfoIsImageFile},
        {"1000 bytes", 1000, 512, false, 1, InfoIsImageFile},
        {"with table", 8192, 512, true, 16, InfoIsImageFile | InfoHasPartitionTable},
        {"4096-byte sectors", 16384, 4096, false, 4, InfoIsImageFile},
        {"cancel takes 512", 2048, std::nullopt, false, 4, InfoIsImageFile},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto path = WriteImage("a.img", std::vector<std::uint8_t>(c.Bytes, 0));
        Port.SectorSizeAnswers = {c.SectorSize};
        Port.PartitionAnswers = {c.Table};
        TImageFileDevice device;
        ASSERT_TRUE(device.OpenImageFile(path));
        EXPECT_EQ(device.TotalSec, c.ExpectSectors);
        EXPECT_EQ(device.InfoFlags, c.ExpectFlags);
        EXPECT_EQ(device.ReadAheadSecs * device.BytesPerSec, 1048576u);
        EXPECT_TRUE(std::filesystem::path(device.FileName).is_absolute());
    }
}

TEST_F(ImageFileDeviceTest, SectorSizesOtherThanPowersOfTwoFrom128To4096AreRefused) {
    const auto path = WriteImage("b.img", std::vector<std::uint8_t>(8192, 0));
    for (const std::uint32_t size : {0u, 64u, 500u, 8192u}) {
        SCOPED_TRACE(size);
        Port.SectorSizeAnswers = {size};
        TImageFileDevice device;
        EXPECT_FALSE(device.OpenImageFile(path));
    }
    TImageFileDevice missing;
    EXPECT_FALSE(missing.OpenImageFile(Dir / "none.img"));
    TImageFileDevice folder;
    EXPECT_FALSE(folder.OpenImageFile(Dir));
}

TEST_F(ImageFileDeviceTest, TheLastPartialSectorCannotBeRead) {
    std::vector<std::uint8_t> bytes(1000, 0xA5);
    const auto path = WriteImage("c.img", bytes);
    Port.SectorSizeAnswers = {512u};
    Port.PartitionAnswers = {false};
    TImageFileDevice device;
    ASSERT_TRUE(device.OpenImageFile(path));
    std::vector<std::uint8_t> buffer(1024, 0);
    EXPECT_TRUE(device.ReadSectors(1, buffer, 0));
    EXPECT_FALSE(device.ReadSectors(1, buffer, 1));
    EXPECT_FALSE(device.WriteSectors(1, buffer, 0, 0)) << "an opened image is read-only";
}

TEST_F(ImageFileDeviceTest, CreatingAnImageCopiesInChunksAndFillsIgnoredSectors) {
    TFaultyDevice device(4096 + 10);
    device.BadReads.insert(3000);
    Context.Options.IgnoreAllErrors = true;
    const auto out = Dir / "copy.img";
    TImageCopyReport report;
    ASSERT_TRUE(device.CreateImageFile(out, 0, 4095, &report)) << report.Reason;
    EXPECT_EQ(report.SectorsDone, 4096);
    EXPECT_EQ(report.IgnoredSectors, 1);
    const std::vector<std::uint8_t> copy = ReadBytes(out);
    ASSERT_EQ(copy.size(), 4096u * 512);
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + 512, device.Bytes.begin()));
    EXPECT_EQ(copy[3000 * 512], 0x20);
    EXPECT_EQ(device.Transfers.front(), (TTransfer{false, 0, 2048}));
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0022, 0u) << "not group- or world-writable";
}

TEST_F(ImageFileDeviceTest, CreatingRefusesLinksForeignTargetsTheSourceAndUnconfirmedOverwrites) {
    const auto imagePath = WriteImage("src.img", std::vector<std::uint8_t>(64 * 512, 1));
    Port.SectorSizeAnswers = {512u};
    Port.PartitionAnswers = {false};
    TImageFileDevice source;
    ASSERT_TRUE(source.OpenImageFile(imagePath));
    const std::string before = Sha256Of(imagePath);

    const auto existing = WriteImage("existing.img", {1, 2, 3});
    const auto link = Dir / "link.img";
    std::filesystem::create_symlink(Dir / "elsewhere.img", link);
    struct TCase {
        const char* Name;
        std::filesystem::path Target;
        bool Overwrite;
    };
    const std::vector<TCase> cases = {
        {"the source itself", imagePath, true},
        {"a link", link, true},
        {"a folder", Dir, true},
        {"existing, not confirmed", existing, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Port.OverwriteAnswers = {c.Overwrite};
        TImageCopyReport report;
        EXPECT_FALSE(source.CreateImageFile(c.Target, 0, 63, &report));
        EXPECT_TRUE(report.Refused);
    }
    EXPECT_EQ(ReadFile(existing), std::string("\x01\x02\x03", 3));
    EXPECT_FALSE(std::filesystem::exists(Dir / "elsewhere.img"));
    EXPECT_EQ(Sha256Of(imagePath), before);

    Port.OverwriteAnswers = {true};
    EXPECT_TRUE(source.CreateImageFile(existing, 0, 63));
    EXPECT_EQ(std::filesystem::file_size(existing), 64u * 512);
}

TEST_F(ImageFileDeviceTest, ACancelledCopyIsReportedAsCancelled) {
    class TCancelAfterFirst final : public TProgressModel {
    public:
        using TProgressModel::TProgressModel;
        bool Cancelled() const override { return Position() > 0; }
    };
    TCancelAfterFirst progress(Context.Clock);
    Context.Progress = &progress;
    TFaultyDevice device(5000);
    TImageCopyReport report;
    EXPECT_FALSE(device.CreateImageFile(Dir / "cut.img", 0, 4999, &report));
    EXPECT_TRUE(report.Cancelled);
    EXPECT_EQ(report.SectorsDone, 2048);
    Context.Progress = nullptr;
}

TEST_F(ImageFileDeviceTest, RestoreWritesWithinRangeAndRefusesAnImageThatDoesNotFit) {
    TFaultyDevice image(3000);
    const auto path = WriteImage("r.img", image.Bytes);
    TFaultyDevice target(6000);
    const std::vector<std::uint8_t> untouched = target.Bytes;
    TImageCopyReport report;
    ASSERT_TRUE(target.RestoreImageFile(path, 2048, 5999, &report)) << report.Reason;
    EXPECT_EQ(report.SectorsDone, 3000);
    EXPECT_TRUE(std::equal(image.Bytes.begin(), image.Bytes.end(), target.Bytes.begin() + 2048 * 512));
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.begin() + 2048 * 512, target.Bytes.begin()));
    EXPECT_TRUE(
        std::equal(untouched.begin() + 5048 * 512, untouched.end(), target.Bytes.begin() + 5048 * 512));

    TFaultyDevice small(4000);
    EXPECT_FALSE(small.RestoreImageFile(path, 2048, 3999, &report));
    EXPECT_TRUE(report.Refused);
    EXPECT_TRUE(std::none_of(small.Transfers.begin(), small.Transfers.end(),
                             [](const TTransfer& t) { return t.Write; }));
}

} // namespace
} // namespace recovery::test
