// The search of the find dialog: hits copied into Searched with their locations, the count and the last
// nine names, folders examined only where they may be hits, folder hits below a copied folder counted
// only, the Deleted tree skipped on a CD and when not chosen, cancelling, and hits on a real FAT volume
// saved byte for byte from Searched.
#include "core/model/FindRun.h"

#include "core/diskio/Device.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/SaveState.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace recovery {
namespace {

template <typename T>
T* AddNew(TCustomDirectory& Parent, const std::u16string& Name, std::uint32_t Flags = 0) {
    auto item = std::make_unique<T>();
    item->Name = Name;
    item->ItemFlags = Flags;
    if constexpr (std::is_base_of_v<TCustomDirectory, T>) {
        item->Children.emplace();
    }
    return static_cast<T*>(Parent.AddChild(std::move(item)));
}

std::vector<std::u16string> Names(const TCustomDirectory& Directory) {
    std::vector<std::u16string> names;
    if (Directory.Children) {
        for (const auto& child : *Directory.Children) {
            names.push_back(child->GetName());
        }
    }
    return names;
}

class FindRunTest : public ::testing::Test {
protected:
    FindRunTest() {
        Drive.CreateRootDirs();
        for (int r = 1; r <= TCustomDrive::RootCount; ++r) {
            Drive.Root(r)->Children.emplace();
        }
    }

    TFindRun Run(const std::u16string& Mask) {
        TFindCriteria criteria;
        criteria.Mask = Mask;
        TFindRun run(Drive, criteria);
        EXPECT_TRUE(run.Run());
        return run;
    }

    TProgramContext Context;
    TFATdrive Drive;
};

TEST_F(FindRunTest, FileHitsAreCopiedWithTheirFolderAsLocation) {
    AddNew<TFATFile>(*Drive.SearchedDir, u"from an earlier search.txt");
    auto* docs = AddNew<TFATDirectory>(*Drive.RootDir, u"docs");
    auto* hit = AddNew<TFATFile>(*docs, u"Notes.txt");
    hit->FirstCluster = 77;
    hit->Size = 1234;
    AddNew<TFATFile>(*docs, u"other.txt");
    AddNew<TFATFile>(*Drive.RootDir, u"NOTE.md");
    TFindRun run = Run(u"note");
    EXPECT_EQ(run.HitCount, 2);
    ASSERT_EQ(Names(*Drive.SearchedDir), (std::vector<std::u16string>{u"NOTE.md", u"Notes.txt"}));
    const auto* copy = dynamic_cast<const TFATFile*>((*Drive.SearchedDir->Children)[1].get());
    ASSERT_NE(copy, nullptr) << "the copy keeps its class";
    EXPECT_EQ(copy->FirstCluster, 77U);
    EXPECT_EQ(copy->Size, 1234);
    EXPECT_EQ(copy->Location, u"Root\\docs");
    EXPECT_EQ(copy->Parent, Drive.SearchedDir.get());
    EXPECT_FALSE(Context.Walk.Recursive) << "the walk switches are given back";
}

TEST_F(FindRunTest, ElevenHitsShowTheLastNineAndCountEleven) {
    for (int i = 1; i <= 11; ++i) {
        AddNew<TFATFile>(*Drive.RootDir, ToUtf16(Format("hit%d.txt", {i})));
    }
    AddNew<TFATFile>(*Drive.RootDir, u"miss.doc");
    TFindCriteria criteria;
    criteria.Mask = u"hit*.txt";
    TFindRun run(Drive, criteria);
    std::vector<std::int64_t> counts;
    run.OnHit = [&](const TCustomItem&) { counts.push_back(run.HitCount); };
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.HitCount, 11);
    ASSERT_EQ(run.LastHits.size(), 9U);
    EXPECT_EQ(run.LastHits.front(), u"hit3.txt");
    EXPECT_EQ(run.LastHits.back(), u"hit11.txt");
    EXPECT_EQ(counts.size(), 11U);
    EXPECT_EQ(counts.back(), 11);
}

TEST_F(FindRunTest, AFolderHitBelowACopiedFolderIsCountedNotCopiedAgain) {
    auto* outer = AddNew<TFATDirectory>(*Drive.RootDir, u"photo album");
    auto* inner = AddNew<TFATDirectory>(*outer, u"photo 2019");
    AddNew<TFATFile>(*inner, u"beach.jpg");
    AddNew<TFATDirectory>(*Drive.RootDir, u"photo other");
    TFindRun run = Run(u"photo");
    EXPECT_EQ(run.HitCount, 3);
    ASSERT_EQ(Names(*Drive.SearchedDir), (std::vector<std::u16string>{u"photo album", u"photo other"}));
    const auto& album = static_cast<const TCustomDirectory&>(*(*Drive.SearchedDir->Children)[0]);
    EXPECT_EQ(Names(album), std::vector<std::u16string>{u"photo 2019"}) << "copied with its tree";
    EXPECT_EQ(album.Location, u"Root");
}

TEST_F(FindRunTest, TheDeletedAndLostWalksTakeOnlyDeletedFoldersAsHits) {
    auto* live = AddNew<TFATDirectory>(*Drive.DeletedDir, u"keep folder");
    AddNew<TFATFile>(*live, u"keep gone.txt", ItemDeleted);
    AddNew<TFATDirectory>(*Drive.DeletedDir, u"keep deleted", ItemDeleted);
    AddNew<TFATDirectory>(*Drive.LostDir, u"keep lost", ItemLost);
    AddNew<TFATFile>(*Drive.OtherLostDir, u"keep raw.bin", ItemLost);
    TFindRun run = Run(u"keep");
    EXPECT_EQ(Names(*Drive.SearchedDir),
              (std::vector<std::u16string>{u"keep deleted", u"keep gone.txt", u"keep raw.bin"}));
    EXPECT_EQ(run.HitCount, 3);
}

TEST_F(FindRunTest, TheDeletedTreeIsSkippedOnACDAndWhenNotChosen) {
    AddNew<TFATFile>(*Drive.DeletedDir, u"gone.txt", ItemDeleted);
    AddNew<TFATFile>(*Drive.RootDir, u"here.txt");
    test::TFaultyDevice device(16, 2048);
    for (const bool cd : {false, true}) {
        for (const bool chosen : {false, true}) {
            SCOPED_TRACE(Format("cd %d chosen %d", {cd, chosen}));
            device.DevType = cd ? DevTypeCDROM : DevTypeFixed;
            Drive.Device = &device;
            EXPECT_EQ(FindSearchesDeleted(Drive), !cd);
            TFindCriteria criteria;
            criteria.SearchDeleted = chosen;
            TFindRun run(Drive, criteria);
            std::vector<std::u16string> visited;
            run.OnVisit = [&](const TCustomItem& Item, const std::u16string&) {
                visited.push_back(Item.GetName());
                return true;
            };
            ASSERT_TRUE(run.Run());
            const bool walked = chosen && !cd;
            EXPECT_EQ(visited.size(), walked ? 2U : 1U);
            EXPECT_EQ(run.HitCount, walked ? 2 : 1);
        }
    }
    Drive.Device = nullptr;
}

TEST_F(FindRunTest, ACancelEndsTheWalksAndKeepsTheHitsSoFar) {
    for (int i = 0; i < 5; ++i) {
        AddNew<TFATFile>(*Drive.RootDir, ToUtf16(Format("f%d", {i})));
    }
    AddNew<TFATFile>(*Drive.DeletedDir, u"d", ItemDeleted);
    TFindCriteria criteria;
    TFindRun run(Drive, criteria);
    int visits = 0;
    std::vector<std::u16string> paths;
    run.OnVisit = [&](const TCustomItem&, const std::u16string& Path) {
        paths.push_back(Path);
        return ++visits < 4;
    };
    EXPECT_FALSE(run.Run());
    EXPECT_EQ(visits, 4) << "nothing is visited after the cancel";
    EXPECT_EQ(run.HitCount, 3);
    EXPECT_EQ(paths.front(), u"Deleted");
    EXPECT_EQ(paths.back(), u"Root");
}

TEST(FindRunVolumeTest, HitsOnAFatVolumeSaveFromSearchedLikeTheOriginals) {
    const std::filesystem::path image = test::FatFixtureImage(16);
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TProgramContext context;
    test::TScriptedInteraction port;
    context.Interaction = &port;
    test::TFaultyDevice device(test::LoadImage(image), 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    ASSERT_TRUE(drive.MountDrive(true));
    TFindCriteria criteria;
    criteria.Mask = u"*.txt";
    TFindRun run(drive, criteria);
    ASSERT_TRUE(run.Run());
    std::map<std::string, const TCustomFile*> hits;
    ASSERT_TRUE(drive.SearchedDir->Children.has_value());
    for (const auto& child : *drive.SearchedDir->Children) {
        ASSERT_FALSE(child->IsDirectory());
        hits[ToUtf8(child->Location) + "/" + ToUtf8(child->GetName())] =
            static_cast<const TCustomFile*>(child.get());
    }
    // The deleted letter comes back deleted (its first letter as the DeletedChar), the live ones as
    // they are; the Deleted tree also lists the live files' folder entries, so only files count here.
    EXPECT_EQ(run.HitCount, static_cast<std::int64_t>(hits.size()));
    const std::filesystem::path folder = test::MakeTempDir("find-save");
    int compared = 0;
    for (const test::TFixtureFile& expected : test::FixtureFiles(16)) {
        if (expected.Path.size() < 4 || expected.Path.substr(expected.Path.size() - 4) != ".txt") {
            continue;
        }
        const std::size_t slash = expected.Path.rfind('/');
        const std::string name = slash == std::string::npos ? expected.Path : expected.Path.substr(slash + 1);
        const std::string parent = slash == std::string::npos ? "" : "\\" + expected.Path.substr(0, slash);
        const TCustomFile* copy = nullptr;
        for (const auto& [key, file] : hits) {
            const std::string want = (expected.Deleted ? "Deleted" : "Root") + parent + "/";
            const std::string shown = ToUtf8(file->GetName());
            if (key.rfind(want, 0) == 0 && shown.size() == name.size() && shown.substr(1) == name.substr(1) &&
                file->IsDeletedItem() == expected.Deleted) {
                copy = file;
            }
        }
        SCOPED_TRACE(expected.Path);
        ASSERT_NE(copy, nullptr);
        const std::filesystem::path target = folder / std::to_string(compared);
        TSaveState state;
        state.CurrentIsDeleted = copy->IsDeletedItem();
        const bool saved = const_cast<TCustomFile*>(copy)->SaveTo(target, state);
        ASSERT_TRUE(saved) << ToUtf8(state.LastError);
        std::ifstream in(target, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, test::FixtureContent(expected));
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

} // namespace
} // namespace recovery
