// The NTFS analyser on sparse devices holding MFT records built field by field: runs of system records
// give MFT positions (the mirror's four records or the MFT continued past $Volume, a broken run none),
// record spacing and index roots give the geometry and the synthetic boot sector's size codes, the
// partition start follows from the $MFT's first cluster, index roots of more than 8 sectors per
// cluster give no geometry and the message, records go to the volume that starts closest below them,
// and system names in the root never become lost items.
#include "core/ntfs/NTFSAnalyser.h"

#include "core/diskio/ByteReader.h"
#include "core/model/DriveList.h"
#include "core/ntfs/NTFSAttr.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/NtfsRecords.h"
#include "tests/support/ScriptedInteraction.h"

#include <cstring>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

constexpr std::uint32_t DirectoryFlag = 0x10000000;

// A run list of one run: Count clusters at LCN.
std::vector<std::uint8_t> OneRun(std::uint32_t Count, std::uint32_t LCN) {
    std::vector<std::uint8_t> runs = {0x44};
    for (int i = 0; i < 4; ++i) {
        runs.push_back(static_cast<std::uint8_t>(Count >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) {
        runs.push_back(static_cast<std::uint8_t>(LCN >> (8 * i)));
    }
    runs.push_back(0);
    return runs;
}

// An $I30 index root value: BlockBytes per index block, ClustersPerBlock, an empty node.
std::vector<std::uint8_t> IndexRoot(std::uint32_t BlockBytes, std::uint8_t ClustersPerBlock) {
    std::vector<std::uint8_t> value(48, 0);
    PutLE32(value, 0, ntfs::AttrFileName);
    PutLE32(value, 4, 1);
    PutLE32(value, 8, BlockBytes);
    value[12] = ClustersPerBlock;
    PutLE32(value, 16, 16); // the entries start 16 bytes into the node header
    PutLE32(value, 20, 32);
    PutLE32(value, 24, 32);
    PutLE16(value, 16 + 16 + 8, 16); // the end entry: length 16, flag 2
    PutLE16(value, 16 + 16 + 12, 2);
    return value;
}

struct TRecordSpec {
    std::u16string Name;
    std::uint64_t Parent = 5;
    bool Directory = false;
    std::uint32_t DataClusters = 0; // non-resident data of this many clusters at DataLCN, else resident
    std::uint32_t DataLCN = 0;
    std::uint32_t IndexBytes = 4096; // the index root of a folder
    std::uint8_t IndexClusters = 1;
};

std::vector<std::uint8_t> Record(const TRecordSpec& Spec, std::uint32_t Number, std::uint32_t BytesPerClus) {
    TRecordBuilder builder(1024, 0, Number);
    builder.Resident(ntfs::AttrFileName,
                     FileNameValue(Spec.Name, Spec.Parent | (1ull << 48), ntfs::NamespaceWin32AndDos,
                                   Spec.Directory ? DirectoryFlag : 0));
    if (Spec.Directory) {
        builder.Resident(ntfs::AttrIndexRoot, IndexRoot(Spec.IndexBytes, Spec.IndexClusters), u"$I30");
    } else if (Spec.DataClusters != 0) {
        const std::int64_t bytes = static_cast<std::int64_t>(Spec.DataClusters) * BytesPerClus;
        builder.NonResident(ntfs::AttrData, OneRun(Spec.DataClusters, Spec.DataLCN), 0, Spec.DataClusters - 1,
                            bytes, bytes);
    } else {
        builder.Resident(ntfs::AttrData,
                         std::vector<std::uint8_t>(Number + 10, static_cast<std::uint8_t>(Number)));
    }
    std::vector<std::uint8_t> bytes = builder.Bytes();
    PutLE16(bytes, 4, 0x30); // a 3.1 header: the record's number at 0x2C counts
    return bytes;
}

// The first records of an MFT at cluster MFTLcn (mirror at MirrLcn) on 8-sector clusters, then the
// given user records; one record every two sectors from PartOfs + MFTLcn * 8.
void PutVolume(TSparseDevice& Device, std::int64_t PartOfs, std::uint32_t MFTLcn, std::uint32_t MirrLcn,
               const std::vector<TRecordSpec>& User, std::uint32_t RootIndexBytes = 4096) {
    const std::vector<TRecordSpec> system = {
        {u"$MFT", 5, false, 16, MFTLcn},
        {u"$MFTMirr", 5, false, 1, MirrLcn},
        {u"$LogFile", 5, false, 4, 100},
        {u"$Volume", 5},
        {u"$AttrDef", 5},
        {u".", 5, true, 0, 0, RootIndexBytes},
        {u"$Bitmap", 5, false, 1, 200},
    };
    std::uint32_t number = 0;
    const std::int64_t mft = PartOfs + static_cast<std::int64_t>(MFTLcn) * 8;
    for (const TRecordSpec& spec : system) {
        Device.Put(mft + 2 * number, Record(spec, number, 4096));
        ++number;
    }
    number = 16;
    for (const TRecordSpec& spec : User) {
        Device.Put(mft + 2 * number, Record(spec, number, 4096));
        ++number;
    }
    // The mirror: the first four records again.
    const std::int64_t mirror = PartOfs + static_cast<std::int64_t>(MirrLcn) * 8;
    for (std::uint32_t i = 0; i < 4; ++i) {
        Device.Put(mirror + 2 * i, Record(system[i], i, 4096));
    }
}

// Shows every sector that holds data (and the one after) to the analyser, as the full scan would.
void Feed(TNTFSanalyser& Analyser, TSparseDevice& Device) {
    Analyser.AnalyseSecStart(Device);
    std::vector<std::uint8_t> window(64 * 512);
    for (const auto& [sector, bytes] : Device.Sectors) {
        (void)bytes;
        const std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::int64_t>(64, Device.TotalSec - sector));
        ASSERT_TRUE(Device.ReadSectors(count, window, sector));
        Analyser.AnalyseSec(Device, sector, std::span<const std::uint8_t>(window).first(count * 512u));
    }
}

class NTFSAnalyserTest : public ::testing::Test {
protected:
    NTFSAnalyserTest() { Context.Interaction = &Port; }
    TProgramContext Context;
    TScriptedInteraction Port;
};

TEST_F(NTFSAnalyserTest, SystemRunsGiveMFTPositions) {
    struct TCase {
        const char* Name;
        std::vector<std::u16string> Names; // consecutive records from sector 1000 on
        std::size_t Infos;
        bool Mirror;
    };
    const TCase cases[] = {
        {"the mirror's four records", {u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume"}, 1, true},
        {"the MFT past $Volume", {u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef"}, 1, false},
        {"broken before the fourth", {u"$MFT", u"$MFTMirr", u"other.txt", u"$LogFile", u"$Volume"}, 0, false},
        {"three records only", {u"$MFT", u"$MFTMirr", u"$LogFile"}, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSparseDevice device(100000);
        std::uint32_t number = 0;
        for (const std::u16string& name : c.Names) {
            device.Put(1000 + 2 * number, Record({name, 5, false, 4, 20 + number}, number, 4096));
            ++number;
        }
        TNTFSanalyser analyser(nullptr);
        Feed(analyser, device);
        ASSERT_EQ(analyser.SysInfos().size(), c.Infos);
        if (c.Infos != 0) {
            const TNTFSanalyser::TSysFileInfo& info = analyser.SysInfos()[0];
            EXPECT_EQ(info.isMirror, c.Mirror);
            EXPECT_EQ(info.MFTsec, 1000);
            EXPECT_EQ(info.MFTclus, 20);
            EXPECT_EQ(info.MFTclusCount, 4u);
            EXPECT_EQ(info.MFTmirrSec, 1002);
            EXPECT_EQ(info.MFTmirrClus, 21);
        }
        analyser.AnalyseSecStop(nullptr);
    }
}

TEST_F(NTFSAnalyserTest, AVolumeIsRebuiltAtItsStartWithTheSampledGeometry) {
    // The MFT at cluster 786432 of a volume at 2048, on a device past 2^32 bytes.
    constexpr std::uint32_t mftLcn = 786432;
    TSparseDevice device(2048 + 786432 * 8 + 200000);
    PutVolume(device, 2048, mftLcn, mftLcn + 10000, {{u"a.txt"}, {u"Dir", 5, true}, {u"b.txt", 17}});
    TDriveList drives;
    TNTFSanalyser analyser(&drives);
    Feed(analyser, device);
    analyser.AnalyseSecStop(nullptr);

    ASSERT_EQ(analyser.DriveInfos().size(), 1u);
    const TNTFSanalyser::TDriveInfo& geometry = analyser.DriveInfos()[0];
    EXPECT_EQ(geometry.SecPerClus, 8u);
    EXPECT_EQ(geometry.SecPerFileRecord, 2u);
    EXPECT_EQ(geometry.SecPerIndexBlock, 8u);
    ASSERT_EQ(drives.Count(), 2u) << "the mirror names the same volume";
    const auto& plain = dynamic_cast<const TNTFSdrive&>(*drives.Items(0));
    const auto& rebuilt = dynamic_cast<const TNTFSdrive&>(*drives.Items(1));
    for (const TNTFSdrive* drive : {&plain, &rebuilt}) {
        EXPECT_EQ(drive->PartOfs, 2048);
        EXPECT_EQ(drive->PartSectors, device.TotalSec - 2048);
        EXPECT_EQ(GetLE32(drive->bootb, 0x40), 246u) << "1024-byte records in 4 KiB clusters";
        EXPECT_EQ(GetLE32(drive->bootb, 0x44), 1u);
        EXPECT_EQ(GetLE64(drive->bootb, 0x30), mftLcn);
        EXPECT_EQ(GetLE64(drive->bootb, 0x28), static_cast<std::uint64_t>(device.TotalSec - 2048));
    }
    EXPECT_EQ(plain.DriveFlags, DriveRebuilt);
    EXPECT_TRUE(plain.Name.ends_with(u"NTFS (without BootSec)"));
    EXPECT_EQ(rebuilt.DriveFlags, DriveFromScan);
    EXPECT_TRUE(rebuilt.Name.ends_with(u"NTFS (rebuilt), 2 Files"));

    // Root holds "(Root) MFT 5" with a.txt and Dir, b.txt merged into Dir (record 17); no system file.
    ASSERT_TRUE(rebuilt.RootDir->Children);
    ASSERT_EQ(rebuilt.RootDir->Children->size(), 1u);
    const auto& top = dynamic_cast<const TNTFSDirectory&>(*rebuilt.RootDir->Children->front());
    EXPECT_EQ(top.Name, u"(Root) MFT 5");
    ASSERT_TRUE(top.Children);
    ASSERT_EQ(top.Children->size(), 2u);
    EXPECT_EQ((*top.Children)[0]->Name, u"a.txt");
    const auto* dir = dynamic_cast<const TNTFSDirectory*>((*top.Children)[1].get());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->Name, u"Dir");
    ASSERT_TRUE(dir->Children);
    ASSERT_EQ(dir->Children->size(), 1u);
    EXPECT_EQ((*dir->Children)[0]->Name, u"b.txt");
    EXPECT_EQ(dynamic_cast<const TCustomFile&>(*(*dir->Children)[0]).Size, 28) << "the resident data's size";
    EXPECT_EQ(analyser.FilesFound(), 2);
    EXPECT_EQ(analyser.DirsFound(), 1);
}

TEST_F(NTFSAnalyserTest, IndexRootsOfMoreThanEightSectorsPerClusterGiveNoGeometry) {
    TSparseDevice device(100000);
    // 16 KiB index blocks in one cluster: 32 sectors per cluster.
    PutVolume(device, 2048, 4, 2000, {{u"a.txt"}, {u"Dir", 5, true, 0, 0, 16384, 1}}, 16384);
    TDriveList drives;
    TNTFSanalyser analyser(&drives);
    Feed(analyser, device);
    analyser.AnalyseSecStop(nullptr);
    EXPECT_TRUE(analyser.DriveInfos().empty());
    EXPECT_FALSE(analyser.SysInfos().empty());
    EXPECT_EQ(drives.Count(), 0u);
    ASSERT_FALSE(Port.Questions.empty());
    EXPECT_EQ(Port.Questions.back(),
              "message: Could not detect NTFS-parameters on this drive. Please scan a larger area.");
}

TEST_F(NTFSAnalyserTest, RecordsGoToTheVolumeThatStartsClosestBelowThem) {
    TSparseDevice device(300000);
    PutVolume(device, 2048, 4, 2000, {{u"first.txt"}, {u"$MFT", 9}});
    PutVolume(device, 100000, 4, 2000, {{u"second.txt"}, {u"third.txt"}});
    // A record before every volume has no drive to go to.
    device.Put(500, Record({u"stray.txt", 40}, 40, 4096));
    TDriveList drives;
    TNTFSanalyser analyser(&drives);
    Feed(analyser, device);
    analyser.AnalyseSecStop(nullptr);
    ASSERT_EQ(drives.Count(), 4u);
    EXPECT_EQ(analyser.ItemsDropped, 1);
    struct TWant {
        std::size_t Index;
        std::int64_t PartOfs;
        std::vector<std::u16string> Names; // in the rebuilt drive's "(Root) MFT 5"
    };
    for (const TWant& want :
         {TWant{2, 2048, {u"first.txt"}}, TWant{3, 100000, {u"second.txt", u"third.txt"}}}) {
        SCOPED_TRACE(want.PartOfs);
        const TCustomDrive& drive = *drives.Items(want.Index);
        EXPECT_EQ(drive.PartOfs, want.PartOfs);
        ASSERT_FALSE(drive.RootDir->Children->empty());
        const TCustomItem& top = *drive.RootDir->Children->front();
        std::vector<std::u16string> names;
        for (const auto& child : *dynamic_cast<const TCustomDirectory&>(top).Children) {
            names.push_back(child->Name);
        }
        EXPECT_EQ(names, want.Names);
    }
    // "$MFT" in a folder other than the root is an ordinary file.
    EXPECT_EQ(analyser.FilesFound(), 5);
}

TEST_F(NTFSAnalyserTest, TheGeometryChoiceFollowsTheSamplesAroundTheMFT) {
    using TInfo = TNTFSanalyser::TDriveInfo;
    const std::vector<TInfo> infos = {
        {8, 2, 8, 100, 100, 1}, {1, 2, 8, 200, 200, 3}, {4, 2, 8, 300, 300, 2}, {2, 2, 8, 400, 400, 5}};
    struct TCase {
        std::int64_t MFTsec;
        bool Mirror;
        std::uint32_t SecPerClus;
    };
    for (const TCase& c :
         {TCase{150, false, 1}, TCase{50, false, 1}, TCase{250, false, 2}, TCase{350, false, 2},
          TCase{450, false, 2}, TCase{450, true, 2}, TCase{350, true, 1}, TCase{250, true, 1},
          TCase{150, true, 8}, TCase{50, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.MFTsec << (c.Mirror ? " mirror" : ""));
        TNTFSanalyser::TSysFileInfo info;
        info.MFTsec = c.MFTsec;
        info.isMirror = c.Mirror;
        const TInfo* chosen = TNTFSanalyser::ChooseGeometry(infos, info);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->SecPerClus, c.SecPerClus);
    }
    EXPECT_EQ(TNTFSanalyser::ChooseGeometry({}, {}), nullptr);
}

TEST_F(NTFSAnalyserTest, SizeCodesOfTheSyntheticBootSector) {
    struct TCase {
        std::uint32_t SecPerClus, SecPerFileRecord, SecPerIndexBlock, RecordCode, IndexCode;
    };
    for (const TCase& c : {TCase{8, 2, 8, 246, 1}, TCase{1, 2, 8, 2, 8}, TCase{2, 2, 8, 1, 4},
                           TCase{4, 2, 8, 246, 2}, TCase{8, 2, 16, 246, 2}}) {
        SCOPED_TRACE(c.SecPerClus);
        const auto boot = TNTFSanalyser::SyntheticBootSector(
            {c.SecPerClus, c.SecPerFileRecord, c.SecPerIndexBlock}, {}, 4096);
        EXPECT_TRUE(TNTFSanalyser::IsBootSector(boot));
        EXPECT_EQ(boot[0x0D], c.SecPerClus);
        EXPECT_EQ(GetLE32(boot, 0x40), c.RecordCode);
        EXPECT_EQ(GetLE32(boot, 0x44), c.IndexCode);
    }
}

TEST_F(NTFSAnalyserTest, IndexBlocksEndProperlyAfterTheirEntries) {
    // An INDX block with three entries of 88 bytes and the end entry.
    auto block = [](int Entries, bool End) {
        std::vector<std::uint8_t> bytes(4096, 0);
        std::memcpy(bytes.data(), "INDX", 4);
        PutLE32(bytes, 24, 40); // entries at 64
        std::size_t at = 64;
        for (int i = 0; i < Entries; ++i) {
            PutLE64(bytes, at, 100 + static_cast<std::uint64_t>(i));
            PutLE16(bytes, at + 8, 88);
            at += 88;
        }
        if (End) {
            PutLE16(bytes, at + 8, 16);
            PutLE16(bytes, at + 12, 2);
        }
        return bytes;
    };
    struct TCase {
        int Entries;
        bool End;
        bool Result;
    };
    for (const TCase& c :
         {TCase{3, true, true}, TCase{1, true, true}, TCase{0, true, false}, TCase{3, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Entries << (c.End ? " with end" : ""));
        const std::vector<std::uint8_t> bytes = block(c.Entries, c.End);
        std::uint32_t entries = 0;
        EXPECT_EQ(TNTFSanalyser::IsIndexBlock(bytes, entries), c.Result);
        if (c.Result) {
            EXPECT_EQ(entries, static_cast<std::uint32_t>(c.Entries));
        }
    }
    std::uint32_t entries = 0;
    EXPECT_FALSE(TNTFSanalyser::IsIndexBlock(std::vector<std::uint8_t>(30, 'I'), entries));
}

} // namespace
} // namespace recovery::test
