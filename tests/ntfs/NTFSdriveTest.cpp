// NTFS volumes as far as they are recognised: the boot-sector test, a volume made by mkntfs mounted
// with the geometry and name fsstat reports, the record-size codes, the update-sequence fix-up, and the
// corrections a quiet mount refuses.
#include "core/ntfs/NTFSdrive.h"

#include "core/diskio/ImageFileDevice.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/NtfsRecords.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <sstream>

namespace recovery::test {
namespace {

std::filesystem::path NtfsImage() {
    if (!HaveTool("mkntfs")) {
        return {};
    }
    return ToolImage("ntfs.img",
                     "truncate -s 16M \"$1\"; mkntfs -F -Q -q -L TESTNTFS -c 4096 \"$1\" >/dev/null 2>&1");
}

// A synthetic NTFS boot sector of 20000 sectors with the MFT at cluster 4.
std::vector<std::uint8_t> BootSector(std::uint8_t SectorsPerCluster, std::uint32_t RecordCode,
                                     std::uint32_t IndexCode) {
    std::vector<std::uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    const char* name = "NTFS    ";
    std::copy(name, name + 8, s.begin() + 3);
    s[11] = 0x00;
    s[12] = 0x02;
    s[13] = SectorsPerCluster;
    const std::uint64_t total = 20000;
    for (std::size_t i = 0; i < 8; ++i) {
        s[0x28 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    s[0x30] = 4; // MFT at cluster 4
    for (std::size_t i = 0; i < 4; ++i) {
        s[0x40 + i] = static_cast<std::uint8_t>(RecordCode >> (8 * i));
        s[0x44 + i] = static_cast<std::uint8_t>(IndexCode >> (8 * i));
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

class NTFSdriveTest : public ::testing::Test {
protected:
    NTFSdriveTest() { Context.Interaction = &Port; }
    TProgramContext Context;
    TScriptedInteraction Port;
};

TEST_F(NTFSdriveTest, ABootSectorNeedsSignatureJumpSectorSizeAndTheSystemName) {
    const std::vector<std::uint8_t> valid = BootSector(8, 0xF6, 1);
    ASSERT_TRUE(ntfs::IsBootSector(valid));
    const std::pair<std::size_t, std::uint8_t> rows[] = {{510, 0},   {511, 0}, {0, 0xE9},
                                                         {12, 0x01}, {3, 'M'}, {10, 'X'}};
    for (const auto& [offset, value] : rows) {
        std::vector<std::uint8_t> sector = valid;
        sector[offset] = value;
        EXPECT_FALSE(ntfs::IsBootSector(sector)) << offset;
    }
}

TEST_F(NTFSdriveTest, AVolumeOfMkntfsMountsWithTheGeometryFsstatReports) {
    const std::filesystem::path image = NtfsImage();
    if (image.empty() || !HaveTool("fsstat")) {
        GTEST_SKIP() << "mkntfs or fsstat missing";
    }
    TImageFileDevice device;
    Port.SectorSizeAnswers = {std::nullopt};
    ASSERT_TRUE(device.OpenImageFile(image));
    TNTFSdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    ASSERT_TRUE(drive.MountDrive(false));
    const TProgramRun run =
        RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin fsstat '" + image.string() + "'"});
    auto field = [&](const std::string& Key) {
        const std::size_t at = run.Out.find(Key + ": ");
        return at == std::string::npos
                   ? std::string()
                   : run.Out.substr(at + Key.size() + 2, run.Out.find('\n', at) - at - Key.size() - 2);
    };
    EXPECT_EQ(std::to_string(drive.BytesPerClus), field("Cluster Size"));
    EXPECT_EQ(std::to_string(drive.Boot.MFTStartLcn), field("First Cluster of MFT"));
    EXPECT_EQ(std::to_string(drive.BytesPerFileRecord) + " bytes", field("Size of MFT Entries"));
    EXPECT_EQ(std::to_string(drive.BytesPerIndexBlock) + " bytes", field("Size of Index Records"));
    EXPECT_EQ(ToUtf8(drive.Name), field("Volume Name"));
    EXPECT_EQ(drive.MFTRecord.size(), drive.BytesPerFileRecord);
    EXPECT_EQ(std::string(drive.MFTRecord.begin(), drive.MFTRecord.begin() + 4), "FILE");
    ASSERT_NE(drive.RootDir, nullptr);
    EXPECT_FALSE(drive.RootDir->Children.has_value());
}

TEST_F(NTFSdriveTest, RecordAndIndexSizesFollowTheirCodes) {
    struct TRow {
        std::uint8_t SectorsPerCluster;
        std::uint32_t RecordCode;
        std::uint32_t IndexCode;
        std::uint32_t Record;
        std::uint16_t SecPerRecord;
        std::uint16_t ClusPerRecord;
        std::int16_t RecordsPerClus;
        std::uint32_t Index;
    };
    const TRow rows[] = {
        {8, 0xF6, 1, 1024, 2, 1, 4, 4096},
        {1, 2, 0xF4, 1024, 2, 2, 0, 4096},
        {8, 0xF6, 0xE0, 1024, 2, 1, 4, 4096}, // e = 32: the index block is a cluster
        {8, 0x80, 1, 1024, 2, 1, 4, 4096},    // codes 0x80 to 0xF3 fall back to 1024
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.RecordCode);
        TSparseDevice device(20000);
        device.Put(0, BootSector(row.SectorsPerCluster, row.RecordCode, row.IndexCode));
        TNTFSdrive drive;
        drive.Device = &device;
        drive.PartSectors = 20000;
        ASSERT_TRUE(drive.MountDrive(true));
        EXPECT_EQ(drive.BytesPerFileRecord, row.Record);
        EXPECT_EQ(drive.SecPerFileRecord, row.SecPerRecord);
        EXPECT_EQ(drive.ClusPerFileRecord, row.ClusPerRecord);
        EXPECT_EQ(drive.FileRecordsPerClus, row.RecordsPerClus);
        EXPECT_EQ(drive.BytesPerIndexBlock, row.Index);
    }
}

TEST_F(NTFSdriveTest, QuietMountsRefuseWhatANormalMountMayCorrect) {
    auto mount = [&](std::vector<std::uint8_t> Boot, bool Quiet) {
        TSparseDevice device(20000);
        device.Put(0, Boot);
        TNTFSdrive drive;
        drive.Device = &device;
        drive.PartSectors = 20000;
        return drive.MountDrive(Quiet);
    };
    std::vector<std::uint8_t> bigSectors = BootSector(8, 0xF6, 1);
    bigSectors[12] = 0x10;
    EXPECT_FALSE(mount(bigSectors, true));
    Context.Options.IgnoreAllErrors = true;
    EXPECT_TRUE(mount(bigSectors, false));
    std::vector<std::uint8_t> tooLarge = BootSector(8, 0xF6, 1);
    tooLarge[0x2A] = 0x01; // TotalSectors beyond the device
    EXPECT_FALSE(mount(tooLarge, true));
    std::vector<std::uint8_t> zeroTotal = BootSector(8, 0xF6, 1);
    std::fill(zeroTotal.begin() + 0x28, zeroTotal.begin() + 0x30, 0);
    EXPECT_TRUE(mount(zeroTotal, true)) << "a zero total is kept on a quiet mount";
}

TEST(NTFSFixupTest, TheUpdateSequenceIsAppliedPer512ByteStrideAndOnlyWithinTheBuffer) {
    std::vector<std::uint8_t> record(1024, 0);
    record[4] = 0x30; // array at 0x30
    record[6] = 3;    // sequence number and two strides
    record[0x32] = 0x11;
    record[0x33] = 0x22;
    record[0x34] = 0x33;
    record[0x35] = 0x44;
    TNTFSdrive::FixupRecord(record);
    EXPECT_EQ(record[510], 0x11);
    EXPECT_EQ(record[511], 0x22);
    EXPECT_EQ(record[1022], 0x33);
    EXPECT_EQ(record[1023], 0x44);

    std::vector<std::uint8_t> half(record.begin(), record.begin() + 512);
    half[510] = half[511] = 0;
    TNTFSdrive::FixupRecord(half);
    EXPECT_EQ(half[510], 0x11);

    std::vector<std::uint8_t> outside(512, 0);
    outside[4] = 0xFE;
    outside[5] = 0x01; // array at 510: its words run past the buffer
    outside[6] = 2;
    TNTFSdrive::FixupRecord(outside);
    EXPECT_EQ(outside[510], 0);
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

// A volume of 4096-byte clusters (8 sectors) on a sparse device of 80000 sectors: 10000 clusters, the
// MFT at cluster 4 (its record 0 is left empty, so records are read as a contiguous MFT).
class NTFSReadTest : public ::testing::Test {
protected:
    NTFSReadTest() : Device(80000) {
        Context.Interaction = &Port;
        Device.Put(0, NtfsBootSector(8, 80000, 4));
        Drive.Device = &Device;
        Drive.PartSectors = 80000;
        EXPECT_TRUE(Drive.MountDrive(true));
    }
    // Cluster Lcn filled with the byte Fill.
    void PutCluster(std::int64_t Lcn, std::uint8_t Fill) {
        Device.Put(Lcn * 8, std::vector<std::uint8_t>(4096, Fill));
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    TSparseDevice Device;
    TNTFSdrive Drive;
};

TEST_F(NTFSReadTest, RunsAreFoundByVCNAndSparseRunsReadAsZeros) {
    // 0x30 clusters at 0x60, 0x10 sparse, 0x20 at 0x40.
    const std::vector<std::uint8_t> record =
        TRecordBuilder()
            .NonResident(ntfs::AttrData, {0x11, 0x30, 0x60, 0x01, 0x10, 0x11, 0x20, 0xE0, 0x00}, 0, 0x5F,
                         0x60000, 0x60000)
            .Bytes();
    const std::optional<ntfs::TNTFSAttr> data = Drive.FindAttributeSimple(record, ntfs::AttrData);
    ASSERT_TRUE(data);
    struct TRow {
        std::int64_t VCN;
        std::int64_t LCN;
        std::uint64_t Left;
    };
    for (const TRow& row : {TRow{0, 0x60, 0x30}, TRow{0x2F, 0x8F, 1}, TRow{0x35, -1, 0x0B},
                            TRow{0x40, 0x40, 0x20}, TRow{0x5F, 0x5F, 1}}) {
        SCOPED_TRACE(row.VCN);
        std::int64_t lcn = 0;
        std::uint64_t left = 0;
        ntfs::TRunCursor cursor;
        ASSERT_TRUE(Drive.FindRun(*data, lcn, left, cursor, row.VCN));
        EXPECT_EQ(lcn, row.LCN);
        EXPECT_EQ(left, row.Left);
    }
    std::int64_t lcn = 0;
    std::uint64_t left = 0;
    ntfs::TRunCursor cursor;
    EXPECT_FALSE(Drive.FindRun(*data, lcn, left, cursor, 0x60)) << "past the extent";
    EXPECT_EQ(TNTFSdrive::FirstDataLCN(*data), 0x60);

    PutCluster(0x8F, 0xAB);
    PutCluster(0x40, 0xCD);
    std::vector<std::uint8_t> buffer(0x12 * 4096, 0xEE);
    TRecordBuf other = Drive.NewRecordBuf();
    ASSERT_TRUE(Drive.ReadExternalAttribute(record, *data, 0, false, other, buffer, 0x12, 0x2F));
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[4096], 0) << "the sparse run is zeros";
    EXPECT_EQ(buffer[0x11 * 4096], 0xCD);
}

TEST_F(NTFSReadTest, ByteRangesCrossClusterBoundsAndStopAtTheData) {
    const std::vector<std::uint8_t> text(100, 'x');
    const std::vector<std::uint8_t> record =
        TRecordBuilder()
            .Resident(ntfs::AttrData, text)
            .NonResident(ntfs::AttrData, {0x11, 0x02, 0x64, 0x00}, 0, 1, 8192, 6000, u"S")
            .Bytes();
    const std::optional<ntfs::TNTFSAttr> resident = Drive.FindAttributeSimple(record, ntfs::AttrData);
    std::vector<std::uint8_t> buffer(4096, 0);
    ASSERT_TRUE(resident);
    EXPECT_EQ(Drive.BlockReadAttribute(record, *resident, false, false, 4096, 0, buffer), 100u);
    EXPECT_EQ(Drive.BlockReadAttribute(record, *resident, false, false, 4096, 100, buffer), 0u);

    const std::vector<std::uint8_t> name = Utf16Bytes(u"S");
    const std::optional<ntfs::TNTFSAttr> stream = Drive.FindAttributeSimple(record, ntfs::AttrData, 0, name);
    ASSERT_TRUE(stream);
    PutCluster(100, 1);
    PutCluster(101, 2);
    TNTFSReadOutcome outcome;
    EXPECT_EQ(Drive.BlockReadAttribute(record, *stream, false, false, 10, 4090, buffer, &outcome), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 10),
              (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(Drive.BlockReadAttribute(record, *stream, false, false, 4096, 5000, buffer), 1000u)
        << "the real size ends the data";
    EXPECT_EQ(Drive.BlockReadAttribute(record, *stream, false, true, 4096, 5000, buffer), 3192u)
        << "or the allocated size";
    EXPECT_FALSE(outcome.ReadFailed);
}

TEST_F(NTFSReadTest, ClusterReadsOutsideTheVolumeFailWithoutTouchingTheDevice) {
    std::vector<std::uint8_t> buffer(2 * 4096);
    Device.ReadLog.clear();
    EXPECT_FALSE(Drive.ReadLCN(2, buffer, 0, Drive.CountOfClusters - 1));
    EXPECT_FALSE(Drive.ReadLCN(1, buffer, 0, -1));
    EXPECT_FALSE(Drive.ReadLCN(2, std::span(buffer).first(4096), 0, 10)) << "the buffer is too small";
    EXPECT_TRUE(Device.ReadLog.empty());
    EXPECT_TRUE(Drive.ReadLCN(2, buffer, 0, Drive.CountOfClusters - 2));
}

TEST_F(NTFSReadTest, RecordsShareAClusterBySlot) {
    // With 4 KiB clusters and 1 KiB records, record 13 is slot 1 of the cluster at VCN 3.
    std::vector<std::uint8_t> cluster(4096, 0);
    std::vector<std::uint8_t> record13 = TRecordBuilder(1024, 0, 13).Bytes();
    std::copy(record13.begin(), record13.end(), cluster.begin() + 1024);
    Device.Put((4 + 3) * 8, cluster);
    TRecordBuf buffer = Drive.NewRecordBuf();
    ASSERT_TRUE(Drive.ReadFileRecord(13, buffer));
    EXPECT_EQ(GetLE32(buffer, 0x2C), 13u);
    EXPECT_FALSE(Drive.ReadFileRecord(12, buffer)) << "slot 0 holds no record";
}

TEST_F(NTFSReadTest, AttributeListsLeadIntoExtensionRecordsButNeverBackToTheSearchedRecord) {
    // Record 20 holds the first extent of its data (VCN 0-9) and an attribute list naming record 21 for
    // the extent from VCN 10.
    auto listEntry = [](std::uint32_t Type, std::int64_t FirstVCN, std::uint64_t Ref) {
        std::vector<std::uint8_t> entry(32, 0);
        PutLE32(entry, 0, Type);
        PutLE16(entry, 4, 32);
        entry[7] = 26;
        PutLE64(entry, 8, static_cast<std::uint64_t>(FirstVCN));
        PutLE64(entry, 16, Ref);
        return entry;
    };
    std::vector<std::uint8_t> list = listEntry(ntfs::AttrData, 0, 20);
    const std::vector<std::uint8_t> second = listEntry(ntfs::AttrData, 10, 0x0002000000000015ull);
    list.insert(list.end(), second.begin(), second.end());
    const std::vector<std::uint8_t> base =
        TRecordBuilder(1024, 0, 20)
            .Resident(ntfs::AttrAttributeList, list)
            .NonResident(ntfs::AttrData, {0x11, 0x0A, 0x64}, 0, 9, 81920, 81920)
            .Bytes();
    const std::vector<std::uint8_t> extension =
        TRecordBuilder(1024, 20, 21).NonResident(ntfs::AttrData, {0x11, 0x0A, 0x78}, 10, 19, 0, 0).Bytes();
    std::vector<std::uint8_t> cluster(4096, 0);
    std::copy(extension.begin(), extension.end(), cluster.begin() + 1024); // record 21: VCN 5, slot 1
    Device.Put((4 + 5) * 8, cluster);

    TRecordBuf other = Drive.NewRecordBuf();
    std::optional<ntfs::TNTFSAttr> found = Drive.FindAttribute(base, ntfs::AttrData, 0, 12, other);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->FirstVCN, 10);
    EXPECT_EQ(TNTFSdrive::FirstDataLCN(*found), 0x78);
    found = Drive.FindAttribute(base, ntfs::AttrData, 0, 3, other);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->FirstVCN, 0) << "the base record's own extent";

    // An entry naming record 0 in a base record (whose base reference is 0) is refused.
    std::vector<std::uint8_t> selfList = listEntry(ntfs::AttrData, 10, 0);
    const std::vector<std::uint8_t> self =
        TRecordBuilder(1024, 0, 20)
            .Resident(ntfs::AttrAttributeList, selfList)
            .NonResident(ntfs::AttrData, {0x11, 0x0A, 0x64}, 0, 9, 81920, 81920)
            .Bytes();
    EXPECT_FALSE(Drive.FindAttribute(self, ntfs::AttrData, 0, 12, other));
    EXPECT_FALSE(Drive.FindAttribute(base, ntfs::AttrData, TNTFSdrive::MaxAttrDepth + 1, 12, other));
}

TEST_F(NTFSReadTest, ADeletedFilesConditionFollowsHowManyOfItsClustersAreInUse) {
    // 40 clusters at 1000: round(0.05 x 40) = 2 used clusters are still fair.
    const std::vector<std::uint8_t> record =
        TRecordBuilder()
            .NonResident(ntfs::AttrData, {0x21, 40, 0xE8, 0x03}, 0, 39, 40 * 4096, 40 * 4096)
            .Bytes();
    const std::optional<ntfs::TNTFSAttr> data = Drive.FindAttributeSimple(record, ntfs::AttrData);
    ASSERT_TRUE(data);
    EXPECT_EQ(Drive.GetCondition(data), ConditionUnknown) << "no cluster bitmap";
    for (const auto& [used, condition] : {std::pair{0, ConditionGood}, std::pair{1, ConditionFair},
                                          std::pair{2, ConditionFair}, std::pair{3, ConditionPoor}}) {
        SCOPED_TRACE(used);
        Drive.ClusBitmap.assign(10000 / 8, 0);
        for (std::size_t c = 0; c < static_cast<std::size_t>(used); ++c) {
            Drive.ClusBitmap[(1000 + c * 7) / 8] |= static_cast<std::uint8_t>(1u << ((1000 + c * 7) % 8));
        }
        EXPECT_EQ(Drive.GetCondition(data), condition);
    }
    const std::vector<std::uint8_t> small = TRecordBuilder().Resident(ntfs::AttrData, {1, 2, 3}).Bytes();
    EXPECT_EQ(Drive.GetCondition(Drive.FindAttributeSimple(small, ntfs::AttrData)), ConditionGood);
    EXPECT_EQ(Drive.GetCondition(std::nullopt), ConditionUnknown);
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

TEST_F(NTFSReadTest, ClustersTheBadClusterStreamListsAreBlankedAndTheReadFails) {
    // $BAD maps VCN = LCN: sparse up to 203, cluster 203 stored (bad), sparse to the end.
    const std::int64_t clusters = Drive.CountOfClusters;
    std::vector<std::uint8_t> runs = {0x02, 0xCB, 0x00, 0x11, 0x01, 0x32}; // 203 sparse, 1 cluster at 0x32
    const std::uint64_t rest = static_cast<std::uint64_t>(clusters - 204);
    runs.push_back(0x02);
    runs.push_back(static_cast<std::uint8_t>(rest & 0xFF));
    runs.push_back(static_cast<std::uint8_t>(rest >> 8));
    const std::vector<std::uint8_t> record =
        TRecordBuilder(1024, 0, 8)
            .NonResident(ntfs::AttrData, runs, 0, clusters - 1, clusters * 4096, clusters * 4096, u"$Bad")
            .Bytes();
    Drive.BadClusRecord = record;
    Drive.BadClusExtRecord = Drive.NewRecordBuf();
    const std::vector<std::uint8_t> name = Utf16Bytes(u"$BAD");
    Drive.BadClusAttr = Drive.FindAttributeSimple(Drive.BadClusRecord, ntfs::AttrData, 0, name);
    ASSERT_TRUE(Drive.BadClusAttr) << "\"$BAD\" finds \"$Bad\"";
    Drive.SkipBadClusters = true;
    for (std::int64_t c = 200; c < 206; ++c) {
        PutCluster(c, static_cast<std::uint8_t>(c));
    }
    std::vector<std::uint8_t> buffer(6 * 4096, 0xEE);
    EXPECT_FALSE(Drive.ReadLCN(6, buffer, 0, 200));
    for (std::size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(buffer[c * 4096 + 17], c == 3 ? 0 : 200 + c);
    }
    EXPECT_TRUE(Drive.ReadLCN(3, buffer, 0, 200)) << "a request without a bad cluster reads as usual";
    Drive.SkipBadClusters = false;
    EXPECT_TRUE(Drive.ReadLCN(6, buffer, 0, 200));
    EXPECT_EQ(buffer[3 * 4096], 203);
}

} // namespace
} // namespace recovery::test
