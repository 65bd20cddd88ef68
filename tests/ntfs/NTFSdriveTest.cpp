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
