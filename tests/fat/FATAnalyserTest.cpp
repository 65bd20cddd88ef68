// The FAT analyser over the sectors of the lost-drive disk (its boot sectors intact, so they are the
// oracle): each volume's FAT is found at its first sector with its copy and size, and a drive without
// boot sector is made that starts one sector before the FAT and reads the volume's root; an analyser
// that sees no root makes its drive when it stops. After the scan, sub-directories that pair on one data
// area make a drive "FAT (rebuilt)" there, on the FAT found before it or without one; its folders merge
// into one tree that never holds a folder below itself, and too many small drives are dropped.
#include "core/fat/FATAnalyser.h"

#include "core/diskio/ByteReader.h"
#include "core/diskio/FullScan.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/TreeMerge.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/LostDriveFixtures.h"
#include "tests/support/RebuiltFatFixtures.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class FATAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path disk = LostDriveDisk();
        if (disk.empty()) {
            GTEST_SKIP() << "sfdisk, mkfs.fat, mtools and mkntfs are needed for the fixture disk";
        }
        Bytes = ReadBytes(disk);
        ASSERT_EQ(Bytes.size(), static_cast<std::size_t>(LostDiskSectors * 512));
    }

    // A boot sector field of the volume at Start.
    std::uint32_t Field16(std::int64_t Start, std::size_t At) const {
        TByteReader reader(
            std::span<const std::uint8_t>(Bytes).subspan(static_cast<std::size_t>(Start * 512), 512));
        return reader.U16At(At);
    }
    std::uint32_t Field32(std::int64_t Start, std::size_t At) const {
        TByteReader reader(
            std::span<const std::uint8_t>(Bytes).subspan(static_cast<std::size_t>(Start * 512), 512));
        return reader.U32At(At);
    }

    TProgramContext Context;
    std::vector<std::uint8_t> Bytes;
};

TEST_F(FATAnalyserTest, EachFATIsFoundWithItsCopyAndADriveStartsBeforeIt) {
    TFaultyDevice device(Bytes, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    std::vector<TFATAnalyser::TLostFAT> fats;
    class TKeep final : public TLostDriveAnalyser {
    public:
        TKeep(TFATAnalyser& Inner, std::vector<TFATAnalyser::TLostFAT>& Out) : Inner(Inner), Out(Out) {}
        const char* AnalyserName() const override { return Inner.AnalyserName(); }
        std::uint32_t AnalyseSecStart(TDevice& Device) override { return Inner.AnalyseSecStart(Device); }
        void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override {
            Inner.AnalyseSec(Device, Sector, Data);
        }
        void AnalyseSecStop(IProgress* Progress) override {
            Out = Inner.LostFATs(); // what was found, before the stop frees it
            Inner.AnalyseSecStop(Progress);
        }

    private:
        TFATAnalyser& Inner;
        std::vector<TFATAnalyser::TLostFAT>& Out;
    } keep(analyser, fats);
    // The FAT volumes only: the NTFS volume holds no FAT.
    FindLostDrives(device, 0, LostNTFSStart - 1, {&keep}, nullptr);

    ASSERT_EQ(fats.size(), 2u);
    struct TWant {
        std::int64_t Start;
        std::uint8_t Type;
        std::uint32_t FATSize;
    };
    const TWant wants[] = {{LostFAT16Start, FAT16, Field16(LostFAT16Start, 22)},
                           {LostFAT32Start, FAT32, Field32(LostFAT32Start, 36)}};
    ASSERT_EQ(drives.Count(), 2u);
    EXPECT_EQ(analyser.DrivesAdded, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(static_cast<int>(wants[i].Type));
        const std::int64_t fatStart = wants[i].Start + Field16(wants[i].Start, 14);
        EXPECT_EQ(fats[i].FATStart, fatStart);
        EXPECT_EQ(fats[i].NumberOfFATsFound, 2u);
        EXPECT_EQ(fats[i].OneFATSecSize, wants[i].FATSize);
        EXPECT_EQ(fats[i].FATEnd, fatStart + wants[i].FATSize - 1);
        EXPECT_EQ(fats[i].FATType, wants[i].Type);

        auto* drive = dynamic_cast<TFATdrive*>(drives.Items(i));
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->PartOfs, fatStart - 1);
        EXPECT_EQ(drive->DriveFlags, DriveRebuilt);
        EXPECT_EQ(drive->FATtype, wants[i].Type);
        EXPECT_EQ(drive->BPB.SecPerClus, Bytes[static_cast<std::size_t>(wants[i].Start * 512 + 13)]);
        // The data area lands where it was: the rebuilt volume's first data sector on the device is
        // the original one.
        const std::int64_t originalData = wants[i].Start + Field16(wants[i].Start, 14) +
                                          2 * static_cast<std::int64_t>(wants[i].FATSize) +
                                          (Field16(wants[i].Start, 17) * 32 + 511) / 512;
        EXPECT_EQ(drive->PartOfs + drive->FirstDataSector, originalData);
        EXPECT_NE(drive->Name.find(u"FAT (without BootSec)"), std::u16string::npos);
    }
}

TEST_F(FATAnalyserTest, APendingFATWithoutALabelledRootBecomesADriveAtTheStop) {
    // Only the FAT16 volume's FATs and the first sector of its root, whose label record is gone.
    std::vector<std::uint8_t> bytes = Bytes;
    const std::int64_t fatStart = LostFAT16Start + Field16(LostFAT16Start, 14);
    const std::int64_t root = fatStart + 2 * static_cast<std::int64_t>(Field16(LostFAT16Start, 22));
    bytes[static_cast<std::size_t>(root * 512)] = 0xE5; // the label record deleted
    TFaultyDevice device(bytes, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    FindLostDrives(device, fatStart - 1, root + 31, {&analyser}, nullptr);
    ASSERT_EQ(drives.Count(), 1u) << "made when the analyser stopped";
    EXPECT_EQ(drives.Items(0)->PartOfs, fatStart - 1);
    EXPECT_EQ(analyser.DrivesAdded, 1);
}

// Directory sectors made field by field: records of 32 bytes, a sector of 16 of them.
using TRecord = std::array<std::uint8_t, 32>;

TRecord Entry(const std::string& Name11, std::uint8_t Attr, std::uint32_t Cluster, std::uint32_t Size = 0) {
    TRecord rec{};
    for (std::size_t i = 0; i < 11; ++i) {
        rec[i] = static_cast<std::uint8_t>(i < Name11.size() ? Name11[i] : ' ');
    }
    rec[11] = Attr;
    rec[20] = static_cast<std::uint8_t>(Cluster >> 16);
    rec[21] = static_cast<std::uint8_t>(Cluster >> 24);
    rec[26] = static_cast<std::uint8_t>(Cluster);
    rec[27] = static_cast<std::uint8_t>(Cluster >> 8);
    for (std::size_t i = 0; i < 4; ++i) {
        rec[28 + i] = static_cast<std::uint8_t>(Size >> (8 * i));
    }
    return rec;
}

// The long-name records of Name (at most 26 characters) for the short name Name11, last part first.
std::vector<TRecord> LongName(const std::u16string& Name, const std::string& Name11) {
    const TRecord shortRec = Entry(Name11, 0x20, 0);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortRec[i]);
    }
    const std::size_t parts = (Name.size() + 12) / 13;
    std::vector<TRecord> records;
    for (std::size_t part = parts; part >= 1; --part) {
        TRecord rec{};
        rec[0] = static_cast<std::uint8_t>(part | (part == parts ? 0x40 : 0));
        rec[11] = 0x0F;
        rec[13] = sum;
        const std::size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = (part - 1) * 13 + i;
            const char16_t c = at < Name.size() ? Name[at] : (at == Name.size() ? u'\0' : u'\xFFFF');
            rec[offsets[i]] = static_cast<std::uint8_t>(c & 0xFF);
            rec[offsets[i] + 1] = static_cast<std::uint8_t>(c >> 8);
        }
        records.push_back(rec);
    }
    return records;
}

void PutRecords(std::vector<std::uint8_t>& Image, std::int64_t Sector, const std::vector<TRecord>& Records) {
    for (std::size_t i = 0; i < Records.size(); ++i) {
        std::copy(Records[i].begin(), Records[i].end(),
                  Image.begin() +
                      static_cast<std::ptrdiff_t>(Sector * 512 + static_cast<std::int64_t>(i) * 32));
    }
}

// The first sector of sub-directory Cluster whose ".." names Parent, with Entries after the two.
void PutSubDir(std::vector<std::uint8_t>& Image, std::int64_t Sector, std::uint32_t Cluster,
               std::uint32_t Parent, std::vector<TRecord> Entries = {}) {
    Entries.insert(Entries.begin(), {Entry(".", 0x10, Cluster), Entry("..", 0x10, Parent)});
    PutRecords(Image, Sector, Entries);
}

TCustomDirectory* ChildDir(const TCustomDirectory& Dir, const std::u16string& Name) {
    return Dir.Children ? dynamic_cast<TCustomDirectory*>(Dir.FindChildByName(Name, true, 0)) : nullptr;
}

bool LoggedLine(const TProgramContext& Context, const std::string& Text) {
    const std::vector<std::string> lines = Context.Log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& Line) { return Line.find(Text) != std::string::npos; });
}

TEST(FATAnalyserRebuildTest, RealVolumesAreRebuiltWhereTheirDataArea) {
    struct TCase {
        int Bits;
        TFatDamage Damage;
        bool NoFAT;
    };
    for (const TCase& c :
         {TCase{16, TFatDamage::BootAndFATsZeroed, true}, TCase{32, TFatDamage::BootAndFATsZeroed, true},
          TCase{16, TFatDamage::BootSectorZeroed, false}, TCase{32, TFatDamage::BootSectorZeroed, false},
          TCase{16, TFatDamage::Reformatted, true}, TCase{32, TFatDamage::Reformatted, true}}) {
        SCOPED_TRACE(std::to_string(c.Bits) + " " + std::to_string(static_cast<int>(c.Damage)));
        const std::filesystem::path original = RebuiltFatDisk(c.Bits, TFatDamage::None);
        if (original.empty()) {
            GTEST_SKIP() << "sfdisk, mkfs.fat and mtools are needed for the fixture disk";
        }
        const std::vector<std::uint8_t> intact = ReadBytes(original);
        TByteReader boot(std::span<const std::uint8_t>(intact).subspan(RebuiltVolumeStart * 512, 512));
        const std::int64_t fatSize = boot.U16At(22) != 0 ? boot.U16At(22) : boot.U32At(36);
        const std::int64_t dataStart =
            RebuiltVolumeStart + boot.U16At(14) + boot.U8At(16) * fatSize + (boot.U16At(17) * 32 + 511) / 512;

        TProgramContext context;
        std::vector<std::uint8_t> damaged = ReadBytes(RebuiltFatDisk(c.Bits, c.Damage));
        // The sector before the FATs, where a volume rebuilt on its FAT begins, holds records too.
        const std::int64_t beforeFATs = RebuiltVolumeStart + boot.U16At(14) - 1;
        PutRecords(damaged, beforeFATs, {Entry("JUNK    TXT", 0x20, 0, 10)});
        TFaultyDevice device(damaged, 512);
        TDriveList drives;
        TFATAnalyser analyser(&drives);
        FindLostDrives(device, 0, device.TotalSec - 1, {&analyser}, nullptr);
        EXPECT_EQ(analyser.DrivesRebuilt, 1);
        const TFATdrive* rebuilt = nullptr;
        for (std::size_t i = 0; i < drives.Count(); ++i) {
            if (drives.Items(i)->DriveFlags == DriveFromScan) {
                rebuilt = dynamic_cast<const TFATdrive*>(drives.Items(i));
            }
        }
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_TRUE(rebuilt->Name.starts_with(u"FAT (rebuilt), 7 Files") ||
                    c.Damage == TFatDamage::Reformatted)
            << ToUtf8(rebuilt->Name);
        EXPECT_EQ(rebuilt->PartOfs + rebuilt->FirstDataSector, dataStart) << "cluster 2 lies where it was";
        EXPECT_EQ(rebuilt->BPB.SecPerClus, boot.U8At(13));
        EXPECT_EQ(rebuilt->NoFAT, c.NoFAT);
        EXPECT_EQ(rebuilt->PartOfs, c.NoFAT ? dataStart - 1 : RebuiltVolumeStart + boot.U16At(14) - 1);
        // Without a FAT the volume reaches to the device's end; with one, as far as that FAT describes.
        if (c.NoFAT) {
            EXPECT_EQ(rebuilt->PartSectors, device.TotalSec - rebuilt->PartOfs);
        } else {
            EXPECT_EQ(rebuilt->PartSectors, rebuilt->TotSec);
            EXPECT_GE(rebuilt->PartOfs + rebuilt->PartSectors, RebuiltVolumeStart + 120832 - 64);
            EXPECT_LE(rebuilt->PartSectors, device.TotalSec - rebuilt->PartOfs);
        }
        if (!c.NoFAT) {
            EXPECT_EQ(rebuilt->FATtype, c.Bits == 16 ? FAT16 : FAT32);
            // The drive made during the scan from the FAT and the root takes the cluster size the
            // sub-directories show, also where the format chose another than the device size suggests.
            const TFATdrive* without = nullptr;
            for (std::size_t i = 0; i < drives.Count(); ++i) {
                if (drives.Items(i)->DriveFlags == DriveRebuilt) {
                    without = dynamic_cast<const TFATdrive*>(drives.Items(i));
                }
            }
            ASSERT_NE(without, nullptr);
            EXPECT_EQ(without->BPB.SecPerClus, boot.U8At(13));
            EXPECT_EQ(without->PartOfs + without->FirstDataSector, dataStart);
            EXPECT_EQ(without->RootClus, c.Bits == 32 ? boot.U32At(44) : 0u);
        }
        // A root that lies nowhere (no FAT, or a FAT32 root cluster below 2) reads as empty, not from
        // whatever sector stands first in the volume.
        if (c.NoFAT || rebuilt->FATtype == FAT32) {
            context.Walk = TWalkSwitches{};
            ASSERT_TRUE(rebuilt->DeletedDir->ReadDirectory());
            EXPECT_TRUE(rebuilt->DeletedDir->Children->empty());
        }
        if (c.Damage != TFatDamage::Reformatted) {
            const TCustomDirectory* letters =
                ChildDir(*ChildDir(*rebuilt->RootDir, u"Documents"), u"Letters");
            ASSERT_NE(letters, nullptr);
            EXPECT_NE(ChildDir(*letters, u"Old"), nullptr);
            EXPECT_EQ(letters->Parent->Parent, rebuilt->RootDir.get());
        }
    }
}

TEST(FATAnalyserRebuildTest, AMergeThatWouldMakeALoopIsRefused) {
    TProgramContext context;
    // Cluster 5 says its parent is cluster 7, and cluster 7 says its parent is 5: 4 sectors per
    // cluster, cluster 2 at sector 1000.
    std::vector<std::uint8_t> image(4000 * 512, 0);
    PutSubDir(image, 1012, 5, 7, {Entry("ADIR", 0x10, 7), Entry("FILE    TXT", 0x20, 9, 100)});
    PutSubDir(image, 1020, 7, 5, {Entry("XDIR", 0x10, 5)});
    TFaultyDevice device(image, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    FindLostDrives(device, 0, device.TotalSec - 1, {&analyser}, nullptr);
    ASSERT_EQ(drives.Count(), 1u);
    const TCustomDrive& drive = *drives.Items(0);
    EXPECT_EQ(drive.PartOfs, 999);
    // Cluster 5 moved into cluster 7 under its own name; 7 cannot move into 5, which now lies below it.
    const TCustomDirectory* holder = ChildDir(*drive.RootDir, u"cluster 5");
    ASSERT_NE(holder, nullptr);
    const TCustomDirectory* seven = ChildDir(*holder, u"cluster 7");
    ASSERT_NE(seven, nullptr);
    const TCustomDirectory* five = ChildDir(*seven, u"XDIR");
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(ChildDir(*drive.RootDir, u"cluster 7"), nullptr) << "that placeholder merged away";
    EXPECT_EQ(five->Parent, seven);
    EXPECT_TRUE(IsSameOrBelow(*five, *drive.RootDir));
    EXPECT_FALSE(IsSameOrBelow(*seven, *static_cast<const TCustomDirectory*>(five)));
    std::int64_t dirs = 0;
    std::int64_t files = 0;
    drive.RootDir->CountItems(dirs, files, true);
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(LoggedLine(context, "not merged"));
}

TEST(FATAnalyserRebuildTest, ManyRebuiltDrivesKeepOnlyThoseWithEnoughRootEntries) {
    // Five volumes of 4 sectors per cluster, 500 sectors apart; the first and the fourth have folders
    // of two parents (two root entries), the others of one.
    std::vector<std::uint8_t> image(4000 * 512, 0);
    for (int volume = 0; volume < 5; ++volume) {
        const std::int64_t data = 1000 + volume * 500;
        const bool two = volume == 0 || volume == 3;
        PutSubDir(image, data + 4, 3, 20);
        PutSubDir(image, data + 8, 4, two ? 21 : 20);
    }
    struct TCase {
        int Limit, MinEntries;
        std::vector<std::int64_t> PartOfs;
    };
    for (const TCase& c : {TCase{4, 2, {999, 2499}}, TCase{5, 2, {999, 1499, 1999, 2499, 2999}},
                           TCase{4, 1, {999, 1499, 1999, 2499, 2999}}, TCase{0, 3, {}}}) {
        SCOPED_TRACE(std::to_string(c.Limit) + " " + std::to_string(c.MinEntries));
        TProgramContext context;
        context.Options.RebuiltDrivesLimit = c.Limit;
        context.Options.RebuiltDriveMinEntries = c.MinEntries;
        TFaultyDevice device(image, 512);
        TDriveList drives;
        TFATAnalyser analyser(&drives);
        FindLostDrives(device, 0, device.TotalSec - 1, {&analyser}, nullptr);
        std::vector<std::int64_t> partOfs;
        for (std::size_t i = 0; i < drives.Count(); ++i) {
            partOfs.push_back(drives.Items(i)->PartOfs);
        }
        EXPECT_EQ(partOfs, c.PartOfs);
    }
}

TEST(FATAnalyserRebuildTest, ALongNameContinuesIntoTheNextSectorOnlyWhenItIsThere) {
    // Records 14 and 15 hold the long name; its short entry opens the next sector.
    std::vector<std::uint8_t> image(8 * 512, 0);
    std::vector<TRecord> first;
    for (int i = 0; i < 12; ++i) {
        first.push_back(Entry("F" + std::to_string(i) + "      TXT", 0x20, 0));
    }
    const std::vector<TRecord> name = LongName(u"A long file name.txt", "ALONGF~1TXT");
    ASSERT_EQ(name.size(), 2u);
    first.insert(first.end(), name.begin(), name.end());
    PutSubDir(image, 2, 3, 0, first);
    PutRecords(image, 3, {Entry("ALONGF~1TXT", 0x20, 0, 5)});
    for (const std::size_t available : {std::size_t{1024}, std::size_t{512}}) {
        SCOPED_TRACE(available);
        TProgramContext context;
        TFaultyDevice device(image, 512);
        TFATAnalyser analyser(nullptr);
        analyser.AnalyseSecStart(device);
        const std::span<const std::uint8_t> bytes(image);
        analyser.AnalyseSec(device, 2, bytes.subspan(2 * 512, available));
        analyser.AnalyseSec(device, 3, bytes.subspan(3 * 512, 512));
        ASSERT_EQ(analyser.SubDirs().size(), 1u);
        EXPECT_TRUE(analyser.SectorDirs().empty()) << "the next sector continues the directory";
        const TFATDirectory& dir = *analyser.SubDirs()[0].Dir;
        ASSERT_EQ(dir.Children->size(), 13u) << "each entry once";
        EXPECT_EQ(dir.Children->back()->GetName(),
                  available == 1024 ? u"A long file name.txt" : u"ALONGF~1.TXT");
        EXPECT_EQ(analyser.SubDirs()[0].ParentClus, 0u);
        analyser.AnalyseSecStop(nullptr);
    }
}

TEST(FATAnalyserRebuildTest, ADirectorySectorAfterAGapStartsADirectoryOfItsOwn) {
    std::vector<std::uint8_t> image(8 * 512, 0);
    std::vector<TRecord> full;
    for (int i = 0; i < 16; ++i) {
        full.push_back(Entry("G" + std::to_string(i) + "      TXT", 0x20, 0));
    }
    PutRecords(image, 1, full);
    PutRecords(image, 2, {Entry("NEXT    TXT", 0x20, 0)});
    PutRecords(image, 4, {Entry("APART   TXT", 0x20, 0)});
    TProgramContext context;
    TFaultyDevice device(image, 512);
    // Run by hand, so the directories collected can be looked at before the stop frees them.
    TFATAnalyser byHand(nullptr);
    byHand.AnalyseSecStart(device);
    for (std::int64_t sector = 0; sector < device.TotalSec; ++sector) {
        byHand.AnalyseSec(
            device, sector,
            std::span<const std::uint8_t>(image).subspan(static_cast<std::size_t>(sector) * 512));
    }
    ASSERT_EQ(byHand.SectorDirs().size(), 2u);
    EXPECT_EQ(byHand.SectorDirs()[0].Dir->GetName(), u"sector 1");
    EXPECT_EQ(byHand.SectorDirs()[0].Dir->Children->size(), 17u);
    EXPECT_EQ(byHand.SectorDirs()[1].Dir->GetName(), u"sector 4");
    EXPECT_EQ(byHand.DirsFound(), 3);
    byHand.AnalyseSecStop(nullptr);
}

TEST(FATAnalyserRebuildTest, EachVolumeTakesTheRootThatLiesBeforeItsOwnDataArea) {
    // Two volumes without boot sector and FATs, 4 sectors per cluster, their data at 1000 and 3000 and
    // their fixed roots just before; the sub-directories of both have clusters 3 and 4.
    TProgramContext context;
    std::vector<std::uint8_t> image(5000 * 512, 0);
    for (const auto& [data, prefix] : {std::pair<std::int64_t, std::string>{1000, "ONE"}, {3000, "TWO"}}) {
        PutRecords(image, data - 10,
                   {Entry(prefix + "1", 0x10, 3), Entry(prefix + "2", 0x10, 4),
                    Entry(prefix + "     TXT", 0x20, 0, 0)});
        PutSubDir(image, data + 4, 3, 0);
        PutSubDir(image, data + 8, 4, 0);
    }
    TFaultyDevice device(image, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    FindLostDrives(device, 0, device.TotalSec - 1, {&analyser}, nullptr);
    ASSERT_EQ(drives.Count(), 2u);
    for (const auto& [index, prefix] : {std::pair<std::size_t, std::u16string>{0, u"ONE"}, {1, u"TWO"}}) {
        SCOPED_TRACE(index);
        const TCustomDirectory& root = *drives.Items(index)->RootDir;
        std::vector<std::u16string> names;
        for (const auto& child : *root.Children) {
            names.push_back(child->GetName());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::u16string>{prefix + u".TXT", prefix + u"1", prefix + u"2"}));
    }
}

} // namespace
} // namespace recovery::test
