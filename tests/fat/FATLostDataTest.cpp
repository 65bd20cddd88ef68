// The lost-data search of a mounted FAT volume on images made by mkfs.fat and mtools: a FAT32 volume
// formatted again keeps its old folders and a copied root under "Lost", a FAT16 folder whose root entry
// was zeroed comes back, a deleted folder that grew among its files comes back whole (its later
// clusters under "Lost"), the live tree is never listed, and ranges are clamped or refused.
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/SaveDriver.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/CarveFixture.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ItemTree.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>

namespace recovery::test {
namespace {

class FATLostDataTest : public ::testing::Test {
protected:
    FATLostDataTest() { Context.Interaction = &Port; }

    bool Mount(const std::filesystem::path& Image) {
        if (Image.empty()) {
            return false;
        }
        return MountBytes(LoadImage(Image));
    }

    bool MountBytes(std::vector<std::uint8_t> Bytes) {
        Device = std::make_unique<TFaultyDevice>(std::move(Bytes), 512);
        Drive = std::make_unique<TFATdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        return Drive->MountDrive(true);
    }

    // Every item below Directory by its path, read in the view of Lost (or Deleted).
    std::map<std::string, TCustomItem*> Tree(TCustomDirectory& Directory, bool Deleted = false) {
        Context.Walk.DeletedView = Deleted;
        Context.Walk.DeletedOnly = Deleted;
        return ItemsByPath(Directory);
    }

    std::vector<std::string> LostNames() const {
        std::vector<std::string> names;
        for (const auto& child : *Drive->LostDir->Children) {
            names.push_back(ToUtf8(child->GetName()));
        }
        return names;
    }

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

    // The fixture writer picks a header by the name's extension in any case.
    static std::string Expected(TFixtureFile File) {
        std::transform(File.Path.begin(), File.Path.end(), File.Path.begin(),
                       [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); });
        const std::vector<std::uint8_t> bytes = FixtureContent(File);
        return std::string(bytes.begin(), bytes.end());
    }

    static std::string Leaf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

    static std::string Upper(std::string Text) {
        std::transform(Text.begin(), Text.end(), Text.begin(),
                       [](char C) { return static_cast<char>(std::toupper(static_cast<unsigned char>(C))); });
        return Text;
    }

    // The first file of Items whose name is Name in any case (a short name's case flags are not read).
    static TCustomFile* FindFile(const std::map<std::string, TCustomItem*>& Items, const std::string& Name) {
        TCustomFile* found = nullptr;
        for (const auto& [path, item] : Items) {
            if (Upper(Leaf(path)) == Upper(Name) && !item->IsDirectory() && found == nullptr) {
                found = static_cast<TCustomFile*>(item);
            }
        }
        return found;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TFATdrive> Drive;
};

TEST_F(FATLostDataTest, AReformattedVolumeKeepsItsOldFoldersAndRootUnderLost) {
    if (!Mount(FatReformatImage())) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    ASSERT_EQ(Drive->FATtype, FAT32);
    ASSERT_TRUE(Drive->FindLostData({}));
    const std::uint32_t copy = Drive->CountOfClusters - 10;
    const std::vector<std::string> names = LostNames();
    // Arkiv and Bilder by their own clusters (Under is inside Arkiv's tree), the root copy at the end.
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_EQ(names.back(), "(Root) cluster " + std::to_string(copy));
    for (const std::string& name : names) {
        EXPECT_NE(name, "cluster 2") << "the live root is not lost";
        EXPECT_NE(name, "(Root) cluster 2");
    }
    for (const auto& child : *Drive->LostDir->Children) {
        EXPECT_EQ(child->ItemFlags, ItemLost);
        EXPECT_EQ(child->Parent, Drive->LostDir.get());
    }

    // The first two open as Arkiv (with Under inside) and Bilder; every old file saves as it was.
    std::map<std::string, TCustomItem*> lost = Tree(*Drive->LostDir);
    std::vector<std::string> paths;
    for (const auto& entry : lost) {
        paths.push_back(entry.first);
    }
    const std::string arkiv = names[0];
    SCOPED_TRACE(::testing::PrintToString(paths));
    EXPECT_TRUE(lost.count(arkiv + "/Under")) << ::testing::PrintToString(names);
    EXPECT_TRUE(lost.count(arkiv + "/Brev til mor.txt"));
    EXPECT_TRUE(lost.count(names[1] + "/Ved stranda.jpg"));
    const std::string root = names.back();
    for (const char* entry : {"/Arkiv", "/Bilder", "/Rot fil.txt"}) {
        EXPECT_TRUE(lost.count(root + entry)) << entry;
    }
    for (const TFixtureFile& file : ReformatFiles()) {
        SCOPED_TRACE(file.Path);
        // Under the folder's own find, and again inside the root copy's tree.
        const std::string wanted = Leaf(file.Path);
        TCustomItem* item = nullptr;
        for (const auto& [path, candidate] : lost) {
            if (Leaf(path) == wanted && path.rfind(root + "/", 0) != 0) {
                item = candidate;
            }
        }
        if (file.Path == "Rot fil.txt") {
            item = lost[root + "/Rot fil.txt"];
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ItemFlags, ItemLost);
        const std::optional<std::string> saved = Save(static_cast<TCustomFile&>(*item));
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(*saved == Expected(file));
    }
    // The live tree is as the new format made it: empty.
    Context.Walk = {};
    Drive->RootDir->ReadDirectory();
    EXPECT_TRUE(Drive->RootDir->Children->empty());
}

TEST_F(FATLostDataTest, AFolderWhoseRootEntryWasZeroedComesBack) {
    if (!Mount(FatZeroedRootEntryImage())) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    ASSERT_EQ(Drive->FATtype, FAT16);
    ASSERT_TRUE(Drive->FindLostData({}));
    const std::vector<std::string> names = LostNames();
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    auto* found = dynamic_cast<TFATDirectory*>(Drive->LostDir->Children->front().get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(names[0], "cluster " + std::to_string(found->FirstCluster));
    std::map<std::string, TCustomItem*> lost = Tree(*Drive->LostDir);
    for (const TFixtureFile& file : ZeroedEntryFiles()) {
        SCOPED_TRACE(file.Path);
        const bool inLast = file.Path.rfind("LAST/", 0) == 0;
        TCustomFile* item = FindFile(lost, Leaf(file.Path));
        ASSERT_EQ(item != nullptr, inLast) << "only the folder no entry reaches is lost";
        if (item != nullptr) {
            EXPECT_TRUE(Save(*item) == Expected(file));
        }
    }
}

// A root whose first sector was overwritten: the live walk ends there, and the region scan finds the
// records behind it as a lost root named by its sector, files byte-identical.
TEST_F(FATLostDataTest, RootRecordsBehindAnOverwrittenFirstRootSectorComeBack) {
    for (const int type : {12, 16}) {
        SCOPED_TRACE(type);
        const std::string name = "fixture-fat" + std::to_string(type) + "-forty-in-order.img";
        const std::filesystem::path image = ToolImage(
            name,
            "set -e; d=$(mktemp -d); mkfs.fat -C -F " + std::to_string(type) +
                " -s 1 -r 112 -i 1234ABCD --invariant \"$1\" " + (type == 12 ? "2000" : "8192") +
                " >/dev/null; for i in $(seq 1 40); do "
                "printf 'file %d of the root\\n' $i > \"$d/f\"; mcopy -i \"$1\" \"$d/f\" ::/F$i.TXT; done; "
                "rm -rf \"$d\"");
        if (image.empty() || !HaveTool("mcopy")) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        std::vector<std::uint8_t> bytes = LoadImage(image);
        ASSERT_TRUE(MountBytes(bytes));
        const std::uint32_t root = Drive->FirstRootDirSecNum;
        std::fill_n(bytes.begin() + root * 512, 512, std::uint8_t{0});
        ASSERT_TRUE(MountBytes(bytes));
        ASSERT_TRUE(Drive->FindLostData({}));
        const std::string folder = Format(std::string("sector %d (root)"), {root + 1});
        EXPECT_EQ(LostNames(), std::vector<std::string>{folder});
        const std::map<std::string, TCustomItem*> lost = Tree(*Drive->LostDir);
        // Sixteen records a sector: files 1 to 16 went with the first one.
        for (int i = 1; i <= 40; ++i) {
            SCOPED_TRACE(i);
            TCustomFile* file = FindFile(lost, "F" + std::to_string(i) + ".TXT");
            ASSERT_EQ(file != nullptr, i > 16);
            if (file != nullptr) {
                EXPECT_EQ(Save(*file), "file " + std::to_string(i) + " of the root\n");
            }
        }
        // The whole root region passed as live when nothing was overwritten.
        ASSERT_TRUE(MountBytes(LoadImage(image)));
        ASSERT_TRUE(Drive->FindLostData({}));
        EXPECT_TRUE(LostNames().empty()) << ::testing::PrintToString(LostNames());
    }
}

TEST_F(FATLostDataTest, AGrownDeletedFolderComesBackWholeItsLaterClustersUnderLost) {
    for (const int type : {12, 16, 32}) {
        SCOPED_TRACE(type);
        if (!Mount(FatGrownFolderImage(type))) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        ASSERT_TRUE(Drive->FindLostData({}));
        std::map<std::string, TCustomItem*> deleted = Tree(*Drive->DeletedDir, true);
        std::map<std::string, TCustomItem*> lost = Tree(*Drive->LostDir);
        EXPECT_GE(Drive->LostDir->Children->size(), 2u) << "the folder's second and third clusters";
        int underLost = 0;
        for (const TFixtureFile& file : GrownFolderFiles()) {
            SCOPED_TRACE(file.Path);
            if (!file.Deleted) {
                continue;
            }
            // A deleted short name loses its first character to the deleted mark; where the writer
            // added a long name (it does now and then for short names too), the name is whole.
            const std::string whole = Leaf(file.Path);
            std::string name = whole;
            name[0] = '_';
            TCustomFile* item = nullptr;
            for (const std::string& candidate : {name, whole}) {
                if (item == nullptr && (item = FindFile(lost, candidate)) != nullptr) {
                    ++underLost;
                }
            }
            for (const std::string& candidate : {name, whole}) {
                if (item == nullptr) {
                    item = FindFile(deleted, candidate);
                }
            }
            ASSERT_NE(item, nullptr) << name << ::testing::PrintToString(LostNames());
            EXPECT_TRUE(item->IsDeletedItem());
            EXPECT_TRUE(Save(*item) == Expected(file));
        }
        EXPECT_GE(underLost, 26) << "the files of the folder's later clusters are found under Lost";
    }
}

TEST_F(FATLostDataTest, RangesAreClampedToTheVolumeOrRefused) {
    if (!Mount(FatZeroedRootEntryImage())) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::int64_t last = static_cast<std::int64_t>(Drive->CountOfClusters) + 1;
    struct TCase {
        const char* Name;
        TLostDataRequest Request;
        std::optional<TClusterRange> Answer;
        bool Ran;
        std::size_t Found;
    };
    const std::vector<TCase> cases = {
        {"whole volume", {}, std::nullopt, true, 1},
        {"beyond the end", {false, true, 0, last + 100000}, std::nullopt, true, 1},
        {"far beyond, from the port", {true, false, 0, 0}, TClusterRange{-5, 0x7FFFFFFFFFLL}, true, 1},
        {"reversed", {false, true, 200, 100}, std::nullopt, false, 0},
        {"wholly past the end", {false, true, last + 1, last + 50}, std::nullopt, false, 0},
        {"past the folder", {false, true, last - 5, last}, std::nullopt, true, 0},
        {"one cluster", {false, true, last, last}, std::nullopt, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Drive->LostDir->Children.emplace();
        if (c.Request.AskRange) {
            Port.ClusterRangeAnswers = {c.Answer};
        }
        EXPECT_EQ(Drive->FindLostData(c.Request), c.Ran);
        EXPECT_EQ(Drive->LostDir->Children->size(), c.Found);
    }
    // The question offers the volume's clusters and the cluster size; cancelling searches nothing.
    ASSERT_FALSE(Port.ClusterRangeQuestions.empty());
    EXPECT_EQ(Port.ClusterRangeQuestions.back().MinClus, 2);
    EXPECT_EQ(Port.ClusterRangeQuestions.back().MaxClus, last);
    EXPECT_EQ(Port.ClusterRangeQuestions.back().BytesPerClus, 512u);
    Port.ClusterRangeAnswers = {std::nullopt};
    EXPECT_FALSE(Drive->FindLostData({true, false, 0, 0}));
}

TEST_F(FATLostDataTest, ADeletedFileNamingALostFolderTakesItOutAgain) {
    if (!Mount(FatZeroedRootEntryImage())) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    ASSERT_TRUE(Drive->FindLostData({}));
    auto* found = dynamic_cast<TFATDirectory*>(Drive->LostDir->Children->front().get());
    ASSERT_NE(found, nullptr);
    // A file record later met in a marked tree that names the folder's cluster takes it out.
    Drive->RemoveFromLost(found->FirstCluster + 1, 0);
    EXPECT_EQ(Drive->LostDir->Children->size(), 1u);
    Drive->RemoveFromLost(found->FirstCluster, 0);
    EXPECT_TRUE(Drive->LostDir->Children->empty());
}

TEST_F(FATLostDataTest, UnreadableClustersArePassedOver) {
    if (!Mount(FatZeroedRootEntryImage())) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    ASSERT_TRUE(Drive->FindLostData({}));
    auto* found = dynamic_cast<TFATDirectory*>(Drive->LostDir->Children->front().get());
    ASSERT_NE(found, nullptr);
    const std::uint32_t folder = found->FirstCluster;
    Device->BadReads.insert(Drive->ClusterToSector(folder));
    Device->BadReads.insert(Drive->ClusterToSector(folder) + 40);
    Context.Options.IgnoreAllErrors = true;
    ASSERT_TRUE(Drive->FindLostData({}));
    EXPECT_TRUE(Drive->LostDir->Children->empty()) << "the folder's cluster cannot be read";
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

TEST_F(FATLostDataTest, FilesWithoutAFolderInFreeClustersComeBackUnderOtherLostByTheirSignature) {
    const std::filesystem::path carve = CarveFixture();
    const std::filesystem::path image = FatFixtureImage(16);
    if (carve.empty() || image.empty()) {
        GTEST_SKIP() << "mkfs.fat, mtools, ImageMagick or python3 missing";
    }
    Context.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
    std::vector<std::uint8_t> bytes = LoadImage(image);
    const std::string photo = ReadFile(carve / "files" / "photo.jpg");
    ASSERT_TRUE(Mount(image));
    // The photo is written into free clusters near the volume's end, with no folder naming it.
    const std::uint32_t clusters =
        static_cast<std::uint32_t>((photo.size() + Drive->BytePerClus - 1) / Drive->BytePerClus);
    const std::uint32_t first = Drive->CountOfClusters + 1 - clusters - 4;
    for (std::uint32_t c = first; c < first + clusters; ++c) {
        ASSERT_EQ(Drive->GetFAT(c, 0), 0u) << "cluster " << c << " is free";
    }
    const std::size_t at = static_cast<std::size_t>(Drive->ClusterToSector(first)) * 512;
    std::copy(photo.begin(), photo.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    Device = std::make_unique<TFaultyDevice>(bytes, 512);
    Drive = std::make_unique<TFATdrive>();
    Drive->Device = Device.get();
    Drive->PartSectors = Device->TotalSec;
    ASSERT_TRUE(Drive->MountDrive(true));

    Context.Options.FindLostFiles = false;
    ASSERT_TRUE(Drive->FindLostData({}));
    EXPECT_TRUE(Tree(*Drive->OtherLostDir).empty()) << "without FindLostFiles no signature search runs";

    Context.Options.FindLostFiles = true;
    ASSERT_TRUE(Drive->FindLostData({}));
    const std::map<std::string, TCustomItem*> found = Tree(*Drive->OtherLostDir);
    const auto jpeg = std::find_if(found.begin(), found.end(), [](const auto& Entry) {
        return Entry.first.starts_with("JPG/") && !Entry.second->IsDirectory();
    });
    ASSERT_NE(jpeg, found.end());
    EXPECT_EQ(Save(static_cast<TCustomFile&>(*jpeg->second)), photo) << "its end is where the JPEG ends";
    EXPECT_TRUE(std::none_of(LostNames().begin(), LostNames().end(),
                             [](const std::string& Name) { return Name.find("JPG") != std::string::npos; }));
}

} // namespace
} // namespace recovery::test
