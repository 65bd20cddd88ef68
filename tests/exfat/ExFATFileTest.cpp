// exFAT files saved byte for byte from a hand-built volume: a fragmented file along the FAT, a
// NoFatChain file, ValidDataLength below DataLength read as zeros, deleted files read as contiguous
// clusters with their condition from the bitmap, a broken chain that fails the save, and the exFAT
// items' session records.
#include "core/exfat/ExFATFile.h"

#include "core/diskio/ByteReader.h"
#include "core/diskio/SessionStream.h"
#include "core/exfat/ExFATDirectory.h"
#include "core/exfat/ExFATStream.h"
#include "core/model/DriveList.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveState.h"
#include "core/startup/Format.h"
#include "tests/exfat/ExFATTestSupport.h"
#include "tests/support/ExFATBuilder.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/TempDir.h"

namespace recovery::test {
namespace {

class ExFATFileTest : public ExFATVolumeTest {
protected:
    // Saves File into the test folder; the bytes, or nothing when SaveTo failed.
    std::optional<std::vector<std::uint8_t>> Save(TCustomItem* Item) {
        auto* file = dynamic_cast<TExFATFile*>(Item);
        if (file == nullptr) {
            ADD_FAILURE() << "not an exFAT file";
            return std::nullopt;
        }
        const std::filesystem::path target = Dir / ("saved" + std::to_string(Saved++));
        TSaveState state;
        if (!file->SaveTo(target, state)) {
            LastError = ToUtf8(state.LastError);
            return std::nullopt;
        }
        return ReadBytes(target);
    }

    std::filesystem::path Dir = MakeTempDir("exfat-file");
    int Saved = 0;
    std::string LastError;
};

TEST_F(ExFATFileTest, LiveFilesSaveByteForByte) {
    TExFATBuilder builder(400, 1, 512);
    const std::vector<std::uint8_t> fragmented = Content(9000, 1);
    const std::vector<std::uint8_t> contiguous = Content(12345, 2);
    const std::vector<std::uint8_t> partly = Content(5000, 3);
    builder.AddFile(TExFATBuilder::Root, u"fragmented.bin", fragmented, {.Fragmented = true});
    builder.AddFile(TExFATBuilder::Root, u"contiguous.bin", contiguous, {.NoFatChain = true});
    builder.AddFile(TExFATBuilder::Root, u"partly written.bin", partly,
                    {.NoFatChain = true, .ValidDataLength = 1500});
    builder.AddFile(TExFATBuilder::Root, u"empty", {});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    auto root = Tree(false);
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(Save(root.at("fragmented.bin")), fragmented);
    EXPECT_EQ(Save(root.at("contiguous.bin")), contiguous);
    std::vector<std::uint8_t> expected = partly;
    std::fill(expected.begin() + 1500, expected.end(), std::uint8_t{0});
    EXPECT_EQ(Save(root.at("partly written.bin")), expected)
        << "beyond ValidDataLength the file reads as zeros";
    EXPECT_EQ(Save(root.at("empty")), std::vector<std::uint8_t>{});
    auto* file = dynamic_cast<TExFATFile*>(root.at("fragmented.bin"));
    EXPECT_EQ(file->ModifiedDate, (44u << 9 | 5u << 5 | 6u));
    EXPECT_EQ(file->ModifiedTime, (12u << 11 | 34u << 5 | 28u));
    EXPECT_EQ(file->Modified10ms, 150);
    for (const auto& [path, item] : root) {
        SCOPED_TRACE(path);
        dynamic_cast<TExFATFile*>(item)->CalcCondition();
        EXPECT_EQ(item->Condition, ConditionGood);
    }
}

TEST_F(ExFATFileTest, DeletedFilesReadContiguousClustersJudgedByTheBitmap) {
    TExFATBuilder builder(400, 1, 512);
    const std::vector<std::uint8_t> photo = Content(7000, 4);
    builder.AddFile(TExFATBuilder::Root, u"photo.jpg", photo, {.Deleted = true});
    builder.AddFile(TExFATBuilder::Root, u"overwritten.jpg", Content(3000, 5),
                    {.Deleted = true, .ClustersReused = true});
    // Fragmented and deleted: the FAT chain is gone, so the contiguous reading gets other data.
    const std::vector<std::uint8_t> scattered = Content(4000, 6);
    builder.AddFile(TExFATBuilder::Root, u"scattered.bin", scattered, {.Fragmented = true, .Deleted = true});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    auto deleted = Tree(true);
    ASSERT_EQ(deleted.size(), 3u);
    for (const auto& [name, condition] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"photo.jpg", ConditionGood}, {"overwritten.jpg", ConditionPoor}}) {
        SCOPED_TRACE(name);
        auto* file = dynamic_cast<TExFATFile*>(deleted.at(name));
        file->CalcCondition();
        EXPECT_EQ(file->Condition, condition);
    }
    EXPECT_EQ(Save(deleted.at("photo.jpg")), photo);
    // Saved, its bytes are no JPEG: the content check makes it poor.
    EXPECT_EQ(deleted.at("photo.jpg")->Condition, ConditionPoor);
    const auto got = Save(deleted.at("scattered.bin"));
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(*got, scattered);
    EXPECT_EQ(got->size(), scattered.size());
}

TEST_F(ExFATFileTest, ADeletedFileWrittenAroundLiveClustersIsReadAroundThem) {
    TExFATBuilder builder(400, 1, 512);
    // Four clusters, every other one: F, F+2, F+4, F+6; the clusters between are then marked in use, as
    // the files written into them since would be.
    const std::vector<std::uint8_t> scattered = Content(4000, 12);
    const std::uint32_t first = builder.AddFile(TExFATBuilder::Root, u"scattered.bin", scattered,
                                                {.Fragmented = true, .Deleted = true});
    std::vector<std::uint8_t> image = builder.Build();
    ASSERT_NE(Mount(image), nullptr);
    const std::size_t bitmap = static_cast<std::size_t>(Drive->ClusterToSector(Drive->BitmapCluster)) * 512;
    for (const std::uint32_t used : {first + 1, first + 3, first + 5}) {
        image[bitmap + (used - 2) / 8] |= static_cast<std::uint8_t>(1u << ((used - 2) % 8));
    }
    for (const bool around : {true, false}) {
        SCOPED_TRACE(around ? "read around" : "consecutive");
        Context.Options.SkipUsedClusters = around;
        ASSERT_NE(Mount(image), nullptr);
        auto deleted = Tree(true);
        auto* file = dynamic_cast<TExFATFile*>(deleted.at("scattered.bin"));
        ASSERT_NE(file, nullptr);
        file->CalcCondition();
        EXPECT_EQ(file->Condition, around ? ConditionFair : ConditionPoor);
        const std::filesystem::path target = MakeTempDir("exfat-around");
        TSaveDriver driver(*Drive, target);
        driver.Start(0);
        EXPECT_EQ(driver.SaveFile(*file, target), 1);
        driver.Finish();
        ASSERT_EQ(driver.Report.FilesSaved, 1);
        const auto saved = ReadBytes(target / "scattered.bin");
        if (around) {
            EXPECT_EQ(saved, scattered);
            EXPECT_TRUE(Logged(
                Format("2 of 4 consecutive clusters in use; reading around them: %u-%u, %u-%u, %u-%u, "
                       "%u-%u",
                       {first, first, first + 2, first + 2, first + 4, first + 4, first + 6, first + 6})));
            EXPECT_EQ(driver.Report.Fair, 1);
            EXPECT_TRUE(driver.Report.Doubtful.empty());
        } else {
            EXPECT_NE(saved, scattered);
            ASSERT_EQ(driver.Report.Doubtful.size(), 1u);
            EXPECT_EQ(ToUtf8(driver.Report.Doubtful[0].Reason), "2 of 4 clusters in use");
            EXPECT_EQ(driver.Report.Fair, 0);
        }
    }
}

TEST_F(ExFATFileTest, ABrokenChainFailsTheSave) {
    TExFATBuilder builder(400, 1, 512);
    const std::uint32_t first = builder.AddFile(TExFATBuilder::Root, u"chained.bin", Content(6000, 7));
    std::vector<std::uint8_t> image = builder.Build();
    PutLE32(image, static_cast<std::size_t>(builder.FatOffset) * 512 + 4 * (first + 1), 0xFFFFFFFF);
    ASSERT_NE(Mount(image), nullptr);
    auto root = Tree(false);
    EXPECT_EQ(Save(root.at("chained.bin")), std::nullopt);
    EXPECT_NE(LastError.find("ends after 2 of 6 clusters"), std::string::npos) << LastError;
    auto* file = dynamic_cast<TExFATFile*>(root.at("chained.bin"));
    file->CalcCondition();
    EXPECT_EQ(file->Condition, ConditionPoor);
}

TEST_F(ExFATFileTest, SessionRecordsKeepEveryField) {
    TExFATBuilder builder(400, 1, 512);
    const int folder = builder.AddDirectory(TExFATBuilder::Root, u"Ordner");
    builder.AddFile(folder, u"x.bin", Content(2000, 8),
                    {.NoFatChain = true, .BreakChecksum = true, .ValidDataLength = 1000});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    auto root = Tree(false);
    TSessionWriter writer;
    root.at("Ordner")->SaveToStream(writer);
    TSessionReader reader(writer.Data());
    TExFATDirectory copy;
    TItemLoadContext context;
    context.CreateItem = CreateItemOfKind;
    copy.LoadFromStream(reader, context);
    ASSERT_TRUE(reader.Ok());
    const auto& original = *dynamic_cast<TExFATDirectory*>(root.at("Ordner"));
    EXPECT_EQ(copy.FirstCluster, original.FirstCluster);
    EXPECT_EQ(copy.DataLength, original.DataLength);
    ASSERT_TRUE(copy.Children.has_value());
    ASSERT_EQ(copy.Children->size(), 1u);
    const auto* file = dynamic_cast<const TExFATFile*>(copy.Children->front().get());
    ASSERT_NE(file, nullptr);
    const auto* before = dynamic_cast<const TExFATFile*>(root.at("Ordner/x.bin"));
    EXPECT_EQ(file->Name, u"x.bin");
    EXPECT_EQ(file->Size, 2000);
    EXPECT_EQ(file->FirstCluster, before->FirstCluster);
    EXPECT_EQ(file->ValidDataLength, 1000u);
    EXPECT_TRUE(file->NoFatChain);
    EXPECT_FALSE(file->ChecksumOk);
    EXPECT_EQ(file->Modified10ms, 150);
    EXPECT_EQ(file->ModifiedUtcOffset, 0x84);
}

TEST_F(ExFATFileTest, TheSaveDriverNumbersDuplicatesAndMakesNamesSafe) {
    TExFATBuilder builder(400, 1, 512);
    const std::vector<std::uint8_t> live = Content(1500, 9);
    const std::vector<std::uint8_t> old = Content(1700, 10);
    builder.AddFile(TExFATBuilder::Root, u"Bericht.txt", live);
    builder.AddFile(TExFATBuilder::Root, u"Bericht.txt", old, {.Deleted = true});
    builder.AddFile(TExFATBuilder::Root, u"..", Content(10, 11), {.Deleted = true});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    // The Deleted view with live files shown too: both files of one name land in one folder.
    Context.Walk.DeletedView = true;
    Context.Walk.DeletedOnly = false;
    Drive->DeletedDir->ClearChildren();
    Drive->DeletedDir->ReadDirectory();
    ASSERT_EQ(Drive->DeletedDir->Children->size(), 3u);
    const std::filesystem::path target = MakeTempDir("exfat-save");
    TSaveDriver driver(*Drive, target);
    driver.Start(0);
    EXPECT_TRUE(driver.SaveChildren(*Drive->DeletedDir, target, false));
    driver.Finish();
    EXPECT_EQ(driver.Report.FilesSaved, 3);
    EXPECT_EQ(ReadBytes(target / "Bericht.txt"), live);
    EXPECT_EQ(ReadBytes(target / "Bericht (1).txt"), old);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(target)) {
        EXPECT_TRUE(std::filesystem::is_regular_file(entry.path())) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3u) << "the name \"..\" was made a safe leaf inside the target";
}

} // namespace
} // namespace recovery::test
