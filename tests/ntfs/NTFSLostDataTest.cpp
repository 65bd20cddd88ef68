// The lost-data scan of a mounted NTFS volume on a volume filled through ntfs-3g and formatted again by
// mkntfs -f: the old records in free clusters come back under "MFT n" folders or, rebuilt, under their
// old folder names, and save byte-identical; unreadable blocks are crossed; folders patched to name each
// other as parent stay reachable; ranges are clamped; the name mask and the scan without a cluster
// bitmap behave as the options say.
#include "core/diskio/ByteReader.h"
#include "core/model/SaveDriver.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ItemTree.h"
#include "tests/support/NtfsLostFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace recovery::test {
namespace {

class NTFSLostDataTest : public ::testing::Test {
protected:
    NTFSLostDataTest() {
        Context.Interaction = &Port;
        Context.Options.IgnoreAllErrors = true;
    }

    bool Mount(const std::vector<std::uint8_t>& Image) {
        Device = std::make_unique<TFaultyDevice>(Image, 512);
        Drive = std::make_unique<TNTFSdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        return Drive->MountDrive(true);
    }

    static std::vector<std::uint8_t> Load() {
        const std::filesystem::path image = NtfsReformatImage();
        return image.empty() ? std::vector<std::uint8_t>() : LoadImage(image);
    }

    // Every item below Lost by its path.
    std::map<std::string, TCustomItem*> Tree() { return ItemsByPath(*Drive->LostDir); }

    std::optional<std::string> Save(TCustomFile& File) {
        const std::filesystem::path target = MakeTempDir("save");
        TSaveDriver driver(*Drive, target);
        driver.Start(0);
        const int result = driver.SaveFile(File, target);
        driver.Finish();
        if (result == 0 || driver.Report.FilesSaved != 1) {
            return std::nullopt;
        }
        return ReadFile(target / ToUtf8(File.GetName()));
    }

    // The byte offset in Image of the old FILE record whose first file name is Name.
    static std::size_t RecordOf(const std::vector<std::uint8_t>& Image, const std::u16string& Name) {
        std::vector<std::uint8_t> wanted;
        for (const char16_t c : Name) {
            wanted.push_back(static_cast<std::uint8_t>(c & 0xFF));
            wanted.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        std::size_t found = 0;
        for (std::size_t at = 0; at + 1024 <= Image.size(); at += 1024) {
            if (std::memcmp(Image.data() + at, "FILE", 4) == 0 &&
                std::search(Image.begin() + static_cast<std::ptrdiff_t>(at),
                            Image.begin() + static_cast<std::ptrdiff_t>(at + 1024), wanted.begin(),
                            wanted.end()) != Image.begin() + static_cast<std::ptrdiff_t>(at + 1024)) {
                found = at; // the last one: the old record, past the new MFT
            }
        }
        return found;
    }

    // The offset in Image of the parent reference of the record's $FILE_NAME value.
    static std::size_t ParentRefOffset(const std::vector<std::uint8_t>& Image, std::size_t Record) {
        TByteReader reader(std::span(Image.data() + Record, 1024));
        std::size_t at = reader.U16At(20);
        while (at + 24 <= 1024) {
            const std::uint32_t type = reader.U32At(at);
            const std::uint32_t length = reader.U32At(at + 4);
            if (type == 0xFFFFFFFF || length == 0) {
                break;
            }
            if (type == 0x30) {
                return Record + at + reader.U16At(at + 20);
            }
            at += length;
        }
        return 0;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TNTFSdrive> Drive;
};

TEST_F(NTFSLostDataTest, OldRecordsComeBackUnderTheirFolderNamesAndSaveAsTheyWere) {
    const std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(image));
    ASSERT_FALSE(Drive->ClusBitmap.empty());
    Context.Options.RebuildFolderStruc = true;
    ASSERT_TRUE(Drive->FindLostData({}));
    std::map<std::string, TCustomItem*> lost = Tree();
    ASSERT_EQ(Drive->LostDir->Children->size(), 1u) << "everything hangs below the old root";
    EXPECT_EQ(ToUtf8(Drive->LostDir->Children->front()->GetName()), "(Root) MFT 5");
    for (const TNtfsLostFile& file : NtfsLostFiles()) {
        SCOPED_TRACE(file.Path);
        auto* item = dynamic_cast<TNTFSFile*>(lost["(Root) MFT 5/" + file.Path]);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->MFTsec, 0) << "read through the record the scan found";
        EXPECT_NE(item->ItemFlags & ItemLost, 0u);
        EXPECT_EQ(item->Size, static_cast<std::int64_t>(file.Size));
        EXPECT_TRUE(Save(*item) == NtfsLostContent(file));
    }
    // The live tree holds only what the new format made.
    Context.Walk = {};
    Drive->RootDir->ReadDirectory();
    for (const auto& child : *Drive->RootDir->Children) {
        EXPECT_TRUE(child->GetName()[0] == u'$' || child->GetName() == u"ny fil.txt")
            << ToUtf8(child->GetName());
    }
    EXPECT_FALSE(lost.count("(Root) MFT 5/ny fil.txt")) << "a live record in a cluster in use";
}

TEST_F(NTFSLostDataTest, WithoutRebuildingRecordsStayInTheirParentsMftFolders) {
    const std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(image));
    Context.Options.RebuildFolderStruc = false;
    ASSERT_TRUE(Drive->FindLostData({}));
    std::map<std::string, TCustomItem*> lost = Tree();
    auto* archive = dynamic_cast<TNTFSDirectory*>(lost["(Root) MFT 5/Gammelt arkiv"]);
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(archive->MFTfileRef, 0u);
    EXPECT_TRUE(archive->Children && archive->Children->empty()) << "its index names records of the old MFT";
    const std::string own = "MFT " + std::to_string(archive->MFTfileRef);
    EXPECT_TRUE(lost.count(own + "/brev til mor.txt")) << own;
    EXPECT_TRUE(lost.count(own + "/Indre mappe"));
    EXPECT_EQ(Drive->LostDir->Children->size(), 5u) << "root, Mange, Gammelt arkiv, Indre mappe, Bilder";
}

TEST_F(NTFSLostDataTest, UnreadableBlocksAreCrossed) {
    const std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(image));
    Context.Options.RebuildFolderStruc = true;
    // Unreadable sectors fail their reads (the port answers Abort), rather than coming back as filler.
    Context.Options.IgnoreAllErrors = false;
    // The first free cluster is 3: its block fails, and so does the block behind the first step (at 6);
    // the second step (to 13) reads, and the old records from cluster 20 on are all found.
    const std::int64_t spc = Drive->Boot.SectorsPerCluster;
    ASSERT_FALSE(Drive->IsClusterInUse(3));
    Device->BadReads.insert(3 * spc);
    Device->BadReads.insert(6 * spc + 1);
    ASSERT_TRUE(Drive->FindLostData({}));
    std::map<std::string, TCustomItem*> lost = Tree();
    for (const TNtfsLostFile& file : NtfsLostFiles()) {
        EXPECT_TRUE(lost.count("(Root) MFT 5/" + file.Path)) << file.Path;
    }
    std::string log;
    for (const std::string& line : Context.Log.Lines()) {
        log += line + "\n";
    }
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(log,
                                {"FindLostData: Now find (really) lost data",
                                 "error reading cluster block-scanclus=3 clustoread=128 - MoveToReadableArea",
                                 "error reading cluster block-scanclus=6 clustoread=128 - MoveToReadableArea",
                                 "...done with scanning clusters"},
                                &missing))
        << missing;
    EXPECT_EQ(log.find("error reading cluster block-scanclus=13"), std::string::npos);

    // Unreadable blocks up to the range's end: the scan gives up, keeping what it found.
    Device->BadReads.clear();
    for (std::int64_t c = 20; c < Drive->CountOfClusters; c += 1) {
        Device->BadReads.insert(c * spc);
    }
    ASSERT_TRUE(Drive->FindLostData({}));
    EXPECT_TRUE(Drive->LostDir->Children->empty());
    bool gaveUp = false;
    for (const std::string& line : Context.Log.Lines()) {
        gaveUp = gaveUp || line.find("giving up!") != std::string::npos;
    }
    EXPECT_TRUE(gaveUp);
}

TEST_F(NTFSLostDataTest, FoldersNamingEachOtherAsParentStayReachable) {
    std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    const std::size_t archive = RecordOf(image, u"Gammelt arkiv");
    const std::size_t inner = RecordOf(image, u"Indre mappe");
    ASSERT_NE(archive, 0u);
    ASSERT_NE(inner, 0u);
    // "Gammelt arkiv" now names "Indre mappe" (its own child) as its parent.
    const std::size_t innerNumber = GetLE32(std::span(image.data() + inner, 1024), 0x2C);
    const std::size_t at = ParentRefOffset(image, archive);
    ASSERT_NE(at, 0u);
    ASSERT_NE(at % 512, 510u);
    PutLE32(std::span(image), at, static_cast<std::uint32_t>(innerNumber));
    ASSERT_TRUE(Mount(image));
    Context.Options.RebuildFolderStruc = true;
    ASSERT_TRUE(Drive->FindLostData({}));
    std::map<std::string, TCustomItem*> lost = Tree();
    int seen = 0;
    for (const auto& [path, item] : lost) {
        if (item->GetName() != u"Gammelt arkiv" && item->GetName() != u"Indre mappe") {
            continue;
        }
        ++seen;
        // Up from each: Lost is reached, and the folder is not met again on the way.
        const TCustomItem* current = item->Parent;
        int steps = 0;
        while (current != nullptr && current != Drive->LostDir.get() && steps < 50) {
            EXPECT_NE(current, item) << path << " is its own ancestor";
            current = current->Parent;
            ++steps;
        }
        EXPECT_EQ(current, Drive->LostDir.get()) << path;
    }
    EXPECT_GE(seen, 2);
    for (const char* name : {"brev til mor.txt", "dypt.bin"}) {
        bool present = false;
        for (const auto& [path, item] : lost) {
            present = present || ToUtf8(item->GetName()) == name;
        }
        EXPECT_TRUE(present) << name;
    }
}

TEST_F(NTFSLostDataTest, RangesAreClampedToTheVolumeOrRefused) {
    const std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(image));
    Context.Options.RebuildFolderStruc = false;
    const std::int64_t last = Drive->CountOfClusters - 1;
    ASSERT_TRUE(Drive->FindLostData({}));
    const std::size_t whole = Tree().size();
    ASSERT_GT(whole, 150u);
    struct TCase {
        const char* Name;
        TLostDataRequest Request;
        std::optional<TClusterRange> Answer;
        bool Ran;
        bool All;
    };
    const std::vector<TCase> cases = {
        {"beyond the end", {false, true, 0, last + 1000000}, std::nullopt, true, true},
        {"from the port, far beyond", {true, false, 0, 0}, TClusterRange{-7, INT64_MAX / 2}, true, true},
        {"reversed", {false, true, 100, 99}, std::nullopt, false, false},
        {"wholly past the end", {false, true, last + 1, last + 9}, std::nullopt, false, false},
        {"the last cluster", {false, true, last, last}, std::nullopt, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Request.AskRange) {
            Port.ClusterRangeAnswers = {c.Answer};
        }
        EXPECT_EQ(Drive->FindLostData(c.Request), c.Ran);
        if (c.Ran) {
            EXPECT_EQ(Tree().size() == whole, c.All);
        }
    }
    ASSERT_FALSE(Port.ClusterRangeQuestions.empty());
    EXPECT_EQ(Port.ClusterRangeQuestions.back().MinClus, 1);
    EXPECT_EQ(Port.ClusterRangeQuestions.back().MaxClus, last);
    Port.ClusterRangeAnswers = {std::nullopt};
    EXPECT_FALSE(Drive->FindLostData({true, false, 0, 0}));
}

TEST_F(NTFSLostDataTest, TheMaskFiltersFilesNotFolders) {
    const std::vector<std::uint8_t> image = Load();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(image));
    Context.Options.RebuildFolderStruc = true;
    Context.Options.FindFilesMaskEnabled = true;
    Context.Options.FindFilesMaskList = {u"*.JPG", u"fil14?.txt"};
    ASSERT_TRUE(Drive->FindLostData({}));
    std::vector<std::string> files;
    for (const auto& [path, item] : Tree()) {
        if (!item->IsDirectory()) {
            files.push_back(path);
        }
    }
    EXPECT_EQ(files.size(), 11u) << ::testing::PrintToString(files);
    EXPECT_TRUE(std::count(files.begin(), files.end(), "(Root) MFT 5/Bilder/Ved stranda.jpg"));
    EXPECT_TRUE(Tree().count("(Root) MFT 5/Gammelt arkiv/Indre mappe")) << "folders pass the mask";
}

TEST_F(NTFSLostDataTest, WithoutAClusterBitmapLiveRecordsInTheMftsClustersAppear) {
    const std::filesystem::path live = NtfsLiveImage();
    if (live.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    ASSERT_TRUE(Mount(LoadImage(live)));
    ASSERT_TRUE(Drive->FindLostData({}));
    EXPECT_TRUE(Drive->LostDir->Children->empty()) << "the MFT's clusters are in use";
    // Only each record's first data cluster is known then: the rest of the MFT is scanned, and the live
    // file's record shows as lost, while the root's system files are never reported.
    Drive->ClusBitmap.clear();
    ASSERT_TRUE(Drive->FindLostData({}));
    std::map<std::string, TCustomItem*> lost = Tree();
    for (const auto& [path, item] : lost) {
        EXPECT_EQ(path.find("/$"), std::string::npos) << path;
    }
    ASSERT_TRUE(lost.count("(Root) MFT 5/ny fil.txt")) << lost.size();
    EXPECT_TRUE(Save(static_cast<TCustomFile&>(*lost["(Root) MFT 5/ny fil.txt"])) ==
                std::string("a live file, resident in its record\n"));
}

} // namespace
} // namespace recovery::test
