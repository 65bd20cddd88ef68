// FAT directories, files and streams on volumes made by mkfs.fat and mtools: live and deleted entries
// with their long (also non-ASCII) names, folders removed by mdeltree, a fragmented live file, a chain
// only in the second FAT, a looping chain, a full fixed root, a FAT32 file whose high cluster word was
// cleared; and the record-level rules (short names, long-name assembly, the stateless checks).
#include "core/fat/FATDirectory.h"

#include "core/diskio/ByteReader.h"
#include "core/fat/DeletedReading.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATStream.h"
#include "core/fat/FATdrive.h"
#include "core/model/HeaderTest.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveState.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ItemTree.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <map>

namespace recovery::test {
namespace {

class FATVolumeTest : public ::testing::Test {
protected:
    FATVolumeTest() { Context.Interaction = &Port; }

    // Mounts Image (bytes, maybe patched) on an in-memory device.
    TFATdrive& Mount(const std::vector<std::uint8_t>& Image) {
        Device = std::make_unique<TFaultyDevice>(Image, 512);
        Drive = std::make_unique<TFATdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        EXPECT_TRUE(Drive->MountDrive(true));
        return *Drive;
    }

    // Every item below Root (or Deleted) by its path ("Bilder/gåte ved fjorden.png").
    std::map<std::string, TCustomItem*> Tree(bool Deleted) {
        Context.Walk.DeletedView = Deleted;
        Context.Walk.DeletedOnly = Deleted;
        return ItemsByPath(Deleted ? *Drive->DeletedDir : *Drive->RootDir);
    }

    // Saves File with the save driver into a fresh folder; returns the saved bytes ("" on failure).
    std::optional<std::string> Save(TCustomFile& File, TSaveReport* Report = nullptr) {
        const std::filesystem::path target = MakeTempDir("save");
        TSaveDriver driver(*Drive, target);
        driver.Start(0);
        Port.YesNoAnswers = {true};
        const int result = driver.SaveFile(File, target);
        driver.Finish();
        if (Report != nullptr) {
            *Report = driver.Report;
        }
        EXPECT_NE(result, 0);
        if (driver.Report.FilesSaved != 1) {
            return std::nullopt;
        }
        return ReadFile(target / PathFromUtf8(ToUtf8(File.GetName())));
    }

    static std::string Expected(const TFixtureFile& File) {
        const std::vector<std::uint8_t> bytes = FixtureContent(File);
        return std::string(bytes.begin(), bytes.end());
    }

    static std::vector<std::uint8_t> Load(int Type) {
        const std::filesystem::path image = FatFixtureImage(Type);
        return image.empty() ? std::vector<std::uint8_t>() : LoadImage(image);
    }

    // The FAT entry of Cluster in copy Copy (0-based) of a FAT16 image, for patching.
    static std::size_t Fat16EntryOffset(TFATdrive& Drive, std::uint32_t Cluster, int Copy) {
        return (static_cast<std::size_t>(Drive.BPB.RsvdSecCnt) +
                static_cast<std::size_t>(Copy) * Drive.FATsz) *
                   512 +
               Cluster * 2u;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TFATdrive> Drive;
};

TEST_F(FATVolumeTest, EveryFileComesBackByteIdenticalUnderItsLongName) {
    for (const int type : {12, 16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(type));
        const std::vector<std::uint8_t> image = Load(type);
        if (image.empty()) {
            GTEST_SKIP() << "mkfs.fat, mtools or python3 missing";
        }
        Mount(image);
        const auto live = Tree(false);
        const auto deleted = Tree(true);
        for (const TFixtureFile& file : FixtureFiles(type)) {
            SCOPED_TRACE(file.Path);
            const auto& tree = file.Deleted ? deleted : live;
            const auto found = tree.find(file.Path);
            ASSERT_NE(found, tree.end());
            auto* item = dynamic_cast<TFATFile*>(found->second);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->IsDeletedItem(), file.Deleted);
            EXPECT_EQ(item->Size, static_cast<std::int64_t>(file.Size));
            if (file.Size > 1024 * 1024) {
                continue; // the big filler is checked by its neighbours
            }
            item->CalcCondition();
            // The file whose high cluster word was cleared points into a live file: poor until saved.
            EXPECT_EQ(item->Condition, file.Seed == 9 ? ConditionPoor : ConditionGood);
            EXPECT_EQ(Save(*item), Expected(file));
        }
        // The deleted view holds only deleted files; the live tree none.
        for (const auto& [path, item] : live) {
            EXPECT_FALSE(item->IsDeletedItem()) << path;
        }
        const auto folder = deleted.find("Gammelt arkiv");
        ASSERT_NE(folder, deleted.end());
        EXPECT_TRUE(folder->second->IsDeletedItem());
        EXPECT_EQ(folder->second->Condition, ConditionGood);
        EXPECT_EQ(live.count("Gammelt arkiv"), 0u);
    }
}

TEST_F(FATVolumeTest, AFragmentedLiveFileFollowsItsChain) {
    const std::vector<std::uint8_t> image = Load(16);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    Mount(image);
    auto* file = dynamic_cast<TFATFile*>(Tree(false).at("fragmentert fil.bin"));
    ASSERT_NE(file, nullptr);
    // Its first clusters fill the hole the deleted scratch file left: the chain jumps.
    bool jumps = false;
    std::uint32_t cluster = file->FirstCluster;
    for (int i = 0; i < 40 && !Drive->IsEOC(cluster); ++i) {
        const std::uint32_t next = Drive->GetFAT(cluster, 0);
        jumps = jumps || (!Drive->IsEOC(next) && next != cluster + 1);
        cluster = next;
    }
    ASSERT_TRUE(jumps) << "the fixture's file is not fragmented";
    EXPECT_EQ(Save(*file), Expected(FixtureFiles(16)[1]));
    // Seeking inside the first cluster keeps the stream at its start cluster; reading from an offset
    // in a later fragment gives the right bytes.
    TFATStream stream(*Drive, *file, 1);
    EXPECT_EQ(stream.Seek(100, 0), 100);
    EXPECT_EQ(stream.CurCluster, stream.StartCluster);
    EXPECT_EQ(stream.Seek(5000, 0), 5000);
    std::vector<std::uint8_t> piece(3000);
    ASSERT_EQ(stream.Read(piece), piece.size());
    const std::string expected = Expected(FixtureFiles(16)[1]);
    EXPECT_EQ(std::string(piece.begin(), piece.end()), expected.substr(5000, 3000));
}

TEST_F(FATVolumeTest, ChainFaultsEndTheReadWithoutPadding) {
    std::vector<std::uint8_t> image = Load(16);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    const TFixtureFile& recipe = FixtureFiles(16)[0]; // 3000 bytes: 6 clusters of 512
    std::uint32_t first = 0;
    {
        TFATdrive& drive = Mount(image);
        first = dynamic_cast<TFATFile&>(*Tree(false).at(recipe.Path)).FirstCluster;
        ASSERT_EQ(drive.GetFAT(first, 0), first + 1);
    }
    struct TRow {
        const char* Name;
        // Patches the two FAT copies of the 6-cluster chain first..first+5.
        std::function<void(std::vector<std::uint8_t>&, TFATdrive&)> Patch;
        bool Saved;
        std::uint8_t FATNo;
    };
    const auto put = [](std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint16_t Value) {
        Bytes[Offset] = static_cast<std::uint8_t>(Value & 0xFF);
        Bytes[Offset + 1] = static_cast<std::uint8_t>(Value >> 8);
    };
    const std::vector<TRow> rows = {
        {"chain only in the second FAT",
         [&](std::vector<std::uint8_t>& Bytes, TFATdrive& D) {
             for (std::uint32_t c = first; c < first + 6; ++c) {
                 put(Bytes, Fat16EntryOffset(D, c, 0), 0);
             }
         },
         true, 2},
        {"chain loops back to its start",
         [&](std::vector<std::uint8_t>& Bytes, TFATdrive& D) {
             for (int copy = 0; copy < 2; ++copy) {
                 put(Bytes, Fat16EntryOffset(D, first + 2, copy), static_cast<std::uint16_t>(first));
             }
         },
         false, 1},
        {"chain ends before the size",
         [&](std::vector<std::uint8_t>& Bytes, TFATdrive& D) {
             for (int copy = 0; copy < 2; ++copy) {
                 put(Bytes, Fat16EntryOffset(D, first + 3, copy), 0xFFFF);
             }
         },
         false, 1},
        {"chain leaves the volume",
         [&](std::vector<std::uint8_t>& Bytes, TFATdrive& D) {
             for (int copy = 0; copy < 2; ++copy) {
                 put(Bytes, Fat16EntryOffset(D, first + 1, copy), 0xFFF0);
             }
         },
         false, 1},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<std::uint8_t> patched = image;
        row.Patch(patched, *Drive);
        Mount(patched);
        auto* file = dynamic_cast<TFATFile*>(Tree(false).at(recipe.Path));
        ASSERT_NE(file, nullptr);
        std::uint8_t fatNo = 0;
        std::uint8_t percent = 0;
        fat::CheckClusterChain(*Drive, *file, fatNo, percent);
        if (row.Saved) {
            EXPECT_EQ(fatNo, row.FATNo);
            EXPECT_EQ(Save(*file), Expected(recipe));
            continue;
        }
        const std::filesystem::path target = MakeTempDir("fault");
        TSaveDriver driver(*Drive, target);
        driver.Start(0);
        Port.YesNoAnswers = {true};
        EXPECT_EQ(driver.SaveFile(*file, target), 1) << "the run goes on after a failed file";
        driver.Finish();
        ASSERT_EQ(driver.Report.Failed.size(), 1u);
        EXPECT_EQ(driver.Report.FilesSaved, 0);
        // What was written is a true prefix of the file, never a repeated cluster.
        const std::string written = ReadFile(target / PathFromUtf8(recipe.Path));
        EXPECT_LT(written.size(), recipe.Size);
        EXPECT_EQ(written, Expected(recipe).substr(0, written.size()));
    }
}

TEST_F(FATVolumeTest, AReadErrorFailsTheFileAndAnIgnoredSectorMarksItDamaged) {
    const std::vector<std::uint8_t> image = Load(16);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    const TFixtureFile& recipe = FixtureFiles(16)[2];
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "aborted");
        Context.Options.IgnoreAllErrors = ignore;
        Context.Options.IgnoreAll = false;
        Port.ReadErrorAnswers = {TReadErrorAnswer::Abort};
        Mount(image);
        auto* file = dynamic_cast<TFATFile*>(Tree(false).at(recipe.Path));
        ASSERT_NE(file, nullptr);
        Device->BadReads.insert(Drive->ClusterToSector(file->FirstCluster) + 1);
        const std::filesystem::path target = MakeTempDir("bad");
        TSaveDriver driver(*Drive, target);
        driver.Start(0);
        driver.SaveFile(*file, target);
        driver.Finish();
        if (ignore) {
            EXPECT_EQ(driver.Report.FilesSaved, 1);
            ASSERT_EQ(driver.Report.Damaged.size(), 1u);
            EXPECT_EQ(driver.Report.Damaged[0].UnreadableSectors, 1);
        } else {
            EXPECT_EQ(driver.Report.FilesSaved, 0);
            ASSERT_EQ(driver.Report.Failed.size(), 1u);
            EXPECT_NE(ToUtf8(driver.Report.Failed[0].Reason).find("Could not read source file!"),
                      std::string::npos);
        }
    }
}

TEST_F(FATVolumeTest, AFat32FileWithoutItsHighClusterWordIsFoundByItsHeader) {
    const std::vector<std::uint8_t> image = Load(32);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    Mount(image);
    ASSERT_GT(Drive->CountOfClusters, 0xFFFFu);
    const TFixtureFile& recipe = FixtureFiles(32).back();
    auto* file = dynamic_cast<TFATFile*>(Tree(true).at(recipe.Path));
    ASSERT_NE(file, nullptr);
    ASSERT_LE(file->FirstCluster, 0xFFFFu) << "the fixture did not clear the high word";
    EXPECT_EQ(Save(*file), Expected(recipe));
    Context.Options.ClusCombnSave = false;
    EXPECT_NE(Save(*file), Expected(recipe)) << "without the search the low cluster alone is read";
}

TEST_F(FATVolumeTest, ADirectoryWhoseChainLoopsIsReadOnce) {
    std::vector<std::uint8_t> image = Load(16);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    Mount(image);
    const auto before = Tree(false);
    auto* folder = dynamic_cast<TFATDirectory*>(before.at("Bilder"));
    ASSERT_NE(folder, nullptr);
    std::uint32_t last = folder->FirstCluster;
    for (int i = 0; i < 100 && !Drive->IsEOC(Drive->GetFAT(last, 0)); ++i) {
        last = Drive->GetFAT(last, 0);
    }
    for (int copy = 0; copy < 2; ++copy) {
        PutLE16(image, Fat16EntryOffset(*Drive, last, copy),
                static_cast<std::uint16_t>(folder->FirstCluster));
    }
    Mount(image);
    const auto after = Tree(false);
    std::size_t inFolder = 0;
    for (const auto& [path, item] : after) {
        inFolder += path.rfind("Bilder/", 0) == 0 ? 1u : 0u;
    }
    EXPECT_EQ(inFolder, 2u) << "each entry once, and the walk ends";
}

TEST_F(FATVolumeTest, TwoFilesOfOneNameInOneFolderBothSurvive) {
    const std::vector<std::uint8_t> image = Load(12);
    if (image.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    Mount(image);
    const TFixtureFile& recipe = FixtureFiles(12)[0];
    auto* file = dynamic_cast<TFATFile*>(Tree(false).at(recipe.Path));
    ASSERT_NE(file, nullptr);
    const std::filesystem::path target = MakeTempDir("twice");
    TSaveDriver driver(*Drive, target);
    driver.Start(0);
    EXPECT_EQ(driver.SaveFile(*file, target), 1);
    EXPECT_EQ(driver.SaveFile(*file, target), 1);
    driver.Finish();
    EXPECT_EQ(driver.Report.FilesSaved, 2);
    EXPECT_EQ(ReadFile(target / PathFromUtf8(recipe.Path)), Expected(recipe));
    EXPECT_EQ(ReadFile(target / PathFromUtf8("Blåbærsyltetøy oppskrift (1).txt")), Expected(recipe));
}

TEST_F(FATVolumeTest, AFullFixedRootEndsAtItsLastEntry) {
    const std::filesystem::path path = FullRootImage();
    if (path.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    Mount(LoadImage(path));
    ASSERT_EQ(Drive->BPB.RootEntCnt, 16);
    const auto live = Tree(false);
    EXPECT_EQ(live.count("GHOST.TXT"), 0u);
    EXPECT_EQ(live.count("G.BIN"), 1u);
    EXPECT_GE(live.size(), 2u);
}

TEST(FATRecordTest, ShortNamesDropSpacesAndJoinTheExtension) {
    struct TRow {
        const char* Bytes;
        std::u16string Name;
    };
    const TRow rows[] = {
        {"README  TXT", u"README.TXT"},
        {"MAKEFILE   ", u"MAKEFILE"},
        {"A B     C D", u"AB.CD"},
        {"K\xC5SE    TXT", u"K\u00C5SE.TXT"},
        {"\xE5"
         "ELETED TXT",
         u"\u00E5ELETED.TXT"},
    };
    for (const TRow& row : rows) {
        std::array<std::uint8_t, 32> rec{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(row.Bytes), 11, rec.begin());
        EXPECT_EQ(fat::GetShortName(rec), row.Name) << row.Bytes;
    }
}

// A FAT16 volume in memory whose root holds the given records.
class FATRecordVolume : public ::testing::Test {
protected:
    FATRecordVolume() { Context.Options.DeletedChar = u'#'; }

    void MountWithRoot(const std::vector<std::array<std::uint8_t, 32>>& Records) {
        std::vector<std::uint8_t> image(20000 * 512, 0);
        const std::vector<std::uint8_t> boot = FatBootSector(20000);
        PutSector(image, 0, boot);
        // FAT16 media entries for clusters 0 and 1.
        for (int copy = 0; copy < 2; ++copy) {
            const std::size_t fat = (4 + static_cast<std::size_t>(copy) * 32) * 512;
            image[fat] = 0xF8;
            image[fat + 1] = 0xFF;
            image[fat + 2] = 0xFF;
            image[fat + 3] = 0xFF;
        }
        for (const auto& [cluster, value] : FatEntries) {
            PutLE16(image, 4 * 512 + cluster * 2u, value);
            PutLE16(image, (4 + 32) * 512 + cluster * 2u, value);
        }
        const std::size_t root = (4 + 2 * 32) * 512;
        for (std::size_t i = 0; i < Records.size(); ++i) {
            std::copy(Records[i].begin(), Records[i].end(),
                      image.begin() + static_cast<std::ptrdiff_t>(root + i * 32));
        }
        Device = std::make_unique<TFaultyDevice>(image, 512);
        Drive.Device = Device.get();
        Drive.PartSectors = Device->TotalSec;
        ASSERT_TRUE(Drive.MountDrive(true));
    }

    static std::array<std::uint8_t, 32> Short(const char* Name11, std::uint8_t Attr = 0x20) {
        std::array<std::uint8_t, 32> rec{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(Name11), 11, rec.begin());
        rec[11] = Attr;
        rec[24] = 0x21; // 1980-01-01
        return rec;
    }

    // The long-name records of Name (stored last part first), with checksum byte 0x5A.
    static std::vector<std::array<std::uint8_t, 32>> Long(const std::u16string& Name, bool Deleted = false) {
        const std::size_t parts = (Name.size() + 12) / 13;
        std::vector<std::array<std::uint8_t, 32>> records;
        for (std::size_t p = parts; p-- > 0;) {
            std::array<std::uint8_t, 32> rec{};
            rec[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
            if (Deleted) {
                rec[0] = 0xE5;
            }
            rec[11] = 0x0F;
            rec[13] = 0x5A;
            std::size_t k = 0;
            for (const std::size_t offset : {1u, 3u, 5u, 7u, 9u, 14u, 16u, 18u, 20u, 22u, 24u, 28u, 30u}) {
                const std::size_t i = p * 13 + k++;
                const char16_t c = i < Name.size() ? Name[i] : (i == Name.size() ? u'\0' : u'\xFFFF');
                rec[offset] = static_cast<std::uint8_t>(c & 0xFF);
                rec[offset + 1] = static_cast<std::uint8_t>(c >> 8);
            }
            records.push_back(rec);
        }
        return records;
    }

    std::vector<std::u16string> Names(bool DeletedView) {
        Context.Walk.DeletedView = DeletedView;
        Context.Walk.DeletedOnly = false;
        Drive.RootDir->ClearChildren();
        Drive.RootDir->ReadDirectory();
        std::vector<std::u16string> names;
        for (const auto& child : *Drive.RootDir->Children) {
            names.push_back(child->GetName());
        }
        return names;
    }

    TProgramContext Context;
    std::unique_ptr<TFaultyDevice> Device;
    TFATdrive Drive;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> FatEntries;
};

TEST_F(FATRecordVolume, ConditionsFollowHowMuchOfTheChainIsIntact) {
    // Clusters 10..14 in use (a file's chain elsewhere), 20..29 free but for 28 and 29.
    for (std::uint32_t c = 10; c < 15; ++c) {
        FatEntries.push_back({c, static_cast<std::uint16_t>(c == 14 ? 0xFFFF : c + 1)});
    }
    FatEntries.push_back({28, 0xFFFF});
    FatEntries.push_back({29, 0xFFFF});
    MountWithRoot({});
    const std::int64_t cluster = Drive.BytePerClus;
    struct TRow {
        const char* Name;
        std::uint32_t Flags;
        std::uint32_t First;
        std::int64_t Size;
        std::uint32_t Condition;       // the consecutive reading (SkipUsedClusters off)
        std::uint32_t AroundCondition; // deleted files read around the clusters in use
    };
    const TRow rows[] = {
        {"live, whole chain", 0, 10, 5 * cluster, ConditionGood, ConditionGood},
        {"live, chain shorter than size", 0, 10, 7 * cluster, ConditionPoor, ConditionPoor},
        {"deleted, all clusters free", ItemDeleted, 20, 8 * cluster, ConditionGood, ConditionGood},
        {"deleted, 80 % free", ItemDeleted, 20, 10 * cluster, ConditionPoor, ConditionFair},
        {"lost, 80 % free", ItemLost, 20, 10 * cluster, ConditionFair, ConditionFair},
        {"lost, whole chain in a FAT", ItemLost, 10, 5 * cluster, ConditionFair, ConditionFair},
        {"size 0", ItemDeleted, 0, 0, ConditionGood, ConditionGood},
        {"first cluster beyond the volume", ItemDeleted, 0xFFF0, cluster, ConditionPoor, ConditionPoor},
        {"deleted, first cluster in use", ItemDeleted, 10, 2 * cluster, ConditionPoor, ConditionPoor},
    };
    for (const bool around : {false, true}) {
        Context.Options.SkipUsedClusters = around;
        for (const TRow& row : rows) {
            SCOPED_TRACE(std::string(row.Name) + (around ? ", read around" : ", consecutive"));
            TFATFile file;
            file.Drive = &Drive;
            file.ItemFlags = row.Flags;
            file.FirstCluster = row.First;
            file.Size = row.Size;
            file.CalcCondition();
            EXPECT_EQ(file.Condition, around ? row.AroundCondition : row.Condition);
        }
    }
}

// The second reading of deleted files on hand-built FATs: which clusters a stream reads, with the
// clusters in use skipped and without.
TEST_F(FATRecordVolume, DeletedFilesAreReadAroundClustersInUse) {
    // Cluster 23 live (a one-cluster file), 32 live; the volume's last cluster is in use too.
    FatEntries.push_back({23, 0xFFFF});
    FatEntries.push_back({32, 0xFFFF});
    MountWithRoot({});
    const std::uint32_t last = Drive.CountOfClusters + 1;
    ASSERT_LT(last, 0xFFF0u);
    FatEntries.push_back({last - 1, 0xFFFF});
    MountWithRoot({});
    const std::uint32_t clus = Drive.BytePerClus;
    // Every cluster's bytes hold its own number, so a read tells which clusters it took.
    for (std::uint32_t c = 2; c <= last; ++c) {
        const std::size_t at = static_cast<std::size_t>(Drive.ClusterToSector(c)) * 512;
        for (std::uint32_t i = 0; i + 4 <= clus; i += 4) {
            for (std::uint32_t b = 0; b < 4; ++b) {
                Device->Bytes[at + i + b] = static_cast<std::uint8_t>(c >> (8 * b));
            }
        }
    }
    const auto clustersRead = [&](TFATFile& File, std::string& Fault) {
        std::unique_ptr<TFATStream> stream = File.CreateStream(true);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(File.Size) + clus);
        const std::size_t got = stream->Read(data);
        Fault = stream->Fault;
        std::vector<std::uint32_t> clusters;
        for (std::size_t at = 0; at < got; at += clus) {
            clusters.push_back(static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8) |
                                                          (data[at + 2] << 16) | (data[at + 3] << 24)));
        }
        return clusters;
    };
    struct TRow {
        const char* Name;
        std::uint32_t First;
        std::int64_t Size;
        // The clusters each reading takes (Around: the free ones the second reading finds; too few for
        // the size, and the consecutive reading is used).
        std::vector<std::uint32_t> Around, Plain;
        std::uint32_t AroundCondition;
        bool AroundFaults; // the reading around stops short of the size
    };
    const std::int64_t c = clus;
    const TRow rows[] = {
        {"a run crossing one live cluster",
         20,
         5 * c - 100,
         {20, 21, 22, 24, 25},
         {20, 21, 22, 23, 24},
         ConditionFair,
         false},
        {"one of two deleted files at one cluster",
         30,
         3 * c,
         {30, 31, 33},
         {30, 31, 32},
         ConditionFair,
         false},
        {"the other one, longer",
         30,
         6 * c,
         {30, 31, 33, 34, 35, 36},
         {30, 31, 32, 33, 34, 35},
         ConditionFair,
         false},
        {"a run reaching the volume's end",
         last - 2,
         4 * c,
         {last - 2, last},
         {last - 2, last - 1, last},
         ConditionPoor,
         true},
    };
    for (const TRow& row : rows) {
        for (const bool around : {true, false}) {
            SCOPED_TRACE(std::string(row.Name) + (around ? ", read around" : ", consecutive"));
            Context.Options.SkipUsedClusters = around;
            TFATFile file;
            file.Drive = &Drive;
            file.ItemFlags = ItemDeleted;
            file.FirstCluster = row.First;
            file.Size = row.Size;
            file.CalcCondition();
            EXPECT_EQ(file.Condition, around ? row.AroundCondition : ConditionPoor);
            std::string fault;
            const std::vector<std::uint32_t> read = clustersRead(file, fault);
            const bool skipping = around && row.AroundCondition == ConditionFair;
            EXPECT_EQ(read, skipping ? row.Around : row.Plain);
            // Nothing past the volume's last cluster is ever read.
            for (const std::uint32_t cluster : read) {
                EXPECT_LE(cluster, last);
            }
            EXPECT_EQ(!fault.empty(), row.AroundFaults) << fault;
        }
    }
    // The plan itself: the skipped runs and the count of clusters in use.
    TFATFile crossing;
    crossing.Drive = &Drive;
    crossing.ItemFlags = ItemDeleted;
    crossing.FirstCluster = 20;
    crossing.Size = 5 * c - 100;
    const TDeletedReading plan = fat::PlanDeletedReading(Drive, crossing);
    EXPECT_TRUE(plan.Applies);
    EXPECT_TRUE(plan.Complete);
    EXPECT_EQ(plan.InUse, 1u);
    EXPECT_EQ(plan.Clusters, 5u);
    EXPECT_EQ(plan.SkippedText(), "23");
    crossing.FirstCluster = last - 2;
    crossing.Size = 4 * c;
    const TDeletedReading atEnd = fat::PlanDeletedReading(Drive, crossing);
    EXPECT_TRUE(atEnd.Applies);
    EXPECT_FALSE(atEnd.Complete) << "only two free clusters before the volume ends";
    EXPECT_EQ(atEnd.Clusters, 3u) << "the run is cut at the volume's end";
}

TEST_F(FATRecordVolume, LongNamesOfAnyLengthAndDeletedShortNames) {
    std::vector<std::array<std::uint8_t, 32>> records;
    const auto add = [&](std::vector<std::array<std::uint8_t, 32>> Set, std::array<std::uint8_t, 32> Last) {
        records.insert(records.end(), Set.begin(), Set.end());
        records.push_back(Last);
    };
    const std::u16string exact26 = u"abcdefghijklmnopqrstuvwxyz"; // 2 x 13, no terminating 0
    add(Long(exact26), Short("ABCDEF~1   "));
    add(Long(u"blåbær: \"a/b\".txt"), Short("BLBR~1  TXT"));
    add(Long(u"gåte ved fjorden.png", true), Short("\xE5"
                                                   "TEVED~1PNG"));
    records.push_back(Short("\xE5"
                            "MG_0042JPG"));
    records.push_back(Short("\x05"
                            "LV     TXT"));
    records.push_back(Short("KR\xC5KE   TXT"));
    // VFAT allows 255 characters, 20 records: names of 19 and 20 records are read whole, one of 21
    // records (beyond any long name) leaves its file under its short name.
    const std::u16string long236 = std::u16string(18 * 13, u'x') + u"yz";
    add(Long(long236), Short("LONG~1  TXT")); // 19 records
    const std::u16string long255 = std::u16string(254, u'w') + u"!";
    add(Long(long255), Short("LONG~2  TXT"));                           // 20 records
    add(Long(std::u16string(20 * 13 + 1, u'v')), Short("LONG~3  TXT")); // 21 records
    MountWithRoot(records);

    const std::vector<std::u16string> live = Names(false);
    ASSERT_GE(live.size(), 4u);
    EXPECT_EQ(live[0], exact26);
    EXPECT_EQ(live[1], u"blåbær_ _a_b_.txt") << "forbidden characters become underscores";
    EXPECT_EQ(live[2], u"\u00E5LV.TXT") << "0x05 stands for a first byte 0xE5";
    EXPECT_EQ(live[3], u"KR\u00C5KE.TXT");

    const std::vector<std::u16string> all = Names(true);
    EXPECT_NE(std::find(all.begin(), all.end(), u"gåte ved fjorden.png"), all.end())
        << "a deleted long name keeps its å";
    EXPECT_NE(std::find(all.begin(), all.end(), u"#MG_0042.JPG"), all.end())
        << "only the lost first character shows as DeletedChar";
    EXPECT_NE(std::find(all.begin(), all.end(), long236), all.end()) << "19 records";
    EXPECT_NE(std::find(all.begin(), all.end(), long255), all.end()) << "20 records, 255 characters";
    EXPECT_EQ(std::find(all.begin(), all.end(), u"LONG~1.TXT"), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), u"LONG~2.TXT"), all.end());
    // A set of 21 records is read 20 records far; the walk goes on and finds the short entry behind it.
    EXPECT_NE(std::find(all.begin(), all.end(), u"LONG~3.TXT"), all.end());
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::u16string& n) { return n.size() > 255; }),
              0);
}

TEST(FATChecksTest, DirectoryEntriesAreJudgedFieldByField) {
    std::array<std::uint8_t, 32> valid{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>("REPORT  TXT"), 11, valid.begin());
    valid[11] = 0x20;
    valid[22] = 0x20; // 01:01:00
    valid[24] = 0x21;
    valid[26] = 5;
    ASSERT_TRUE(fat::IsValidDirEntry(valid, 100));
    struct TRow {
        const char* Name;
        std::size_t Offset;
        std::uint16_t Value; // a byte, or a 16-bit word at offsets 22 and 24
        bool Expect;
    };
    const TRow rows[] = {
        {"control char in name", 3, 0x01, false},
        {"0x05 first", 0, 0x05, true},
        {"0x05 later", 2, 0x05, false},
        {"forbidden '+'", 4, '+', false},
        {"high byte", 1, 0xC5, true},
        {"attr 0x40", 11, 0x60, false},
        {"cluster beyond max+1", 26, 102, false},
        {"cluster max+1", 26, 101, true},
        {"label with cluster", 11, 0x08, false},
        {"seconds 60", 22, 0x003E, false},
        {"minutes 60", 22, 0x0780, false},
        {"hours 24", 22, 0xC000, false},
        {"month 13", 24, 0x01A1, false},
        {"day 0", 24, 0x0020, false},
        {"1980-12-31", 24, 0x019F, true},
    };
    for (const TRow& row : rows) {
        std::array<std::uint8_t, 32> rec = valid;
        if (row.Offset == 22 || row.Offset == 24) {
            PutLE16(rec, row.Offset, row.Value);
        } else {
            rec[row.Offset] = static_cast<std::uint8_t>(row.Value);
        }
        EXPECT_EQ(fat::IsValidDirEntry(rec, 100), row.Expect) << row.Name;
    }
    std::array<std::uint8_t, 32> zero{};
    EXPECT_TRUE(fat::IsValidDirEntry(zero, 100));
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

// A FAT32 geometry set by hand over a sparse device whose cluster C starts with the 4 bytes of C, and
// a header test that records which clusters it was shown.
class ClusterCombinationTest : public ::testing::Test {
protected:
    struct TRecordingHeaderTest final : IHeaderTest {
        bool MatchesHeader(std::span<const std::uint8_t> Data, const std::u16string&) const override {
            if (Data.size() >= 4) {
                Seen.push_back(
                    static_cast<std::uint32_t>(Data[0] | (Data[1] << 8) | (Data[2] << 16) | (Data[3] << 24)));
            }
            return Seen.back() == Hit;
        }
        mutable std::vector<std::uint32_t> Seen;
        std::uint32_t Hit = 0;
    };

    void SetUpVolume(std::uint32_t Clusters, const std::vector<std::uint32_t>& Filled) {
        Device = std::make_unique<TSparseDevice>(static_cast<std::int64_t>(Clusters) + 100);
        for (const std::uint32_t cluster : Filled) {
            std::vector<std::uint8_t> sector(512, 0);
            PutLE32(sector, 0, cluster);
            Device->Put(static_cast<std::int64_t>(cluster) - 2 + 64, sector);
        }
        Drive.Device = Device.get();
        Drive.FATtype = FAT32;
        Drive.BPB.BytesPSec = 512;
        Drive.BPB.SecPerClus = 1;
        Drive.BPB.NumFATs = 0; // no FAT to consult: the deleted file is read from consecutive clusters
        Drive.BytePerClus = 512;
        Drive.FirstDataSector = 64;
        Drive.CountOfClusters = Clusters;
        Drive.TotSec = Clusters + 64;
        File.Drive = &Drive;
        File.Name = u"photo.jpg";
        File.ItemFlags = ItemDeleted;
        File.Size = 100;
        Context.Interaction = &Port;
        Context.Options.IgnoreAllErrors = false;
        SetHeaderTest(&Header);
    }

    ~ClusterCombinationTest() override { SetHeaderTest(nullptr); }

    std::string SaveOnce() {
        const std::filesystem::path target = MakeTempDir("combination") / "photo.jpg";
        TSaveState state;
        File.SaveTo(target, state);
        return ReadFile(target);
    }

    static std::string Bytes(std::uint32_t Cluster) {
        std::vector<std::uint8_t> data(100, 0);
        PutLE32(data, 0, Cluster);
        return std::string(data.begin(), data.end());
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TSparseDevice> Device;
    TFATdrive Drive;
    TFATFile File;
    TRecordingHeaderTest Header;
};

TEST_F(ClusterCombinationTest, TwoHundredThousandClustersGiveThreeCandidatesAndTwoCombinations) {
    SetUpVolume(200000, {0x01234, 0x11234, 0x21234});
    File.FirstCluster = 0x1234;
    Port.YesNoAnswers = {false};
    EXPECT_EQ(SaveOnce(), Bytes(0x11234)) << "No moves the manual loop on to the next high word";
    EXPECT_EQ(Header.Seen, (std::vector<std::uint32_t>{0x01234, 0x11234, 0x21234}));
    ASSERT_EQ(Port.Questions.size(), 1u);
    EXPECT_NE(Port.Questions[0].find("one of 2 total"), std::string::npos) << Port.Questions[0];

    // A header hit saves from that cluster; Yes keeps it.
    Header.Seen.clear();
    Header.Hit = 0x21234;
    Port.YesNoAnswers = {true};
    EXPECT_EQ(SaveOnce(), Bytes(0x21234));
    EXPECT_NE(Port.Questions.back().find("automatic data recovery"), std::string::npos);
}

TEST_F(ClusterCombinationTest, SeventyThousandClustersTryOnlyTheStoredCluster) {
    SetUpVolume(70000, {0x02000, 0x12000});
    File.FirstCluster = 0x2000;
    EXPECT_EQ(SaveOnce(), Bytes(0x02000));
    EXPECT_EQ(Header.Seen, (std::vector<std::uint32_t>{0x02000}));
    EXPECT_TRUE(Port.Questions.empty()) << "Count 0: saved once, nothing to ask";
}

} // namespace
} // namespace recovery::test
