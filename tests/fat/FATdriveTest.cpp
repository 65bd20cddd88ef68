// FAT volumes: the boot-sector and cluster-kind tests, mounting images made by mkfs.fat with the
// geometry fsstat reports, a file's chain read from every FAT copy, the corrections of a damaged boot
// sector, the FAT12 entry across a sector boundary, the FAT type thresholds and the volume label.
#include "core/fat/FATdrive.h"

#include "core/diskio/ImageFileDevice.h"
#include "core/fat/FATChecks.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace recovery::test {
namespace {

// fsstat's view of a FAT volume: the numbers its layout lines give.
struct TFsstat {
    std::uint32_t TotSec = 0;
    std::uint32_t FirstFAT = 0;
    std::uint32_t FATsz = 0;
    int FATCount = 0;
    std::uint32_t FirstDataSector = 0;
    std::uint32_t CountOfClusters = 0;
    std::string Type;
};

TFsstat RunFsstat(const std::filesystem::path& Image, std::int64_t Offset) {
    const TProgramRun run =
        RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin:/usr/sbin fsstat -o " + std::to_string(Offset) +
                                         " '" + Image.string() + "'"});
    TFsstat result;
    std::istringstream lines(run.Out);
    std::string line;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "Total Range: %u - %u", &a, &b) == 2) {
            result.TotSec = b + 1;
        } else if (std::sscanf(line.c_str(), "* FAT %*d: %u - %u", &a, &b) == 2) {
            result.FirstFAT = result.FATCount == 0 ? a : result.FirstFAT;
            result.FATsz = b - a + 1;
            ++result.FATCount;
        } else if (std::sscanf(line.c_str(), "** Cluster Area: %u", &a) == 1) {
            result.FirstDataSector = a;
        } else if (std::sscanf(line.c_str(), "Total Cluster Range: 2 - %u", &b) == 1) {
            result.CountOfClusters = b - 1;
        } else if (line.rfind("File System Type: ", 0) == 0) {
            result.Type = line.substr(18);
        }
    }
    return result;
}

// A FAT image with a 20000-byte file BIG.BIN, made once per build folder.
std::filesystem::path FatImage(const std::string& Type, const std::string& KiB) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) {
        return {};
    }
    return ToolImage("fat" + Type + ".img",
                     "mkfs.fat -C -F " + Type + " -n FAT" + Type + " --invariant -i 1234ABCD \"$1\" " + KiB +
                         " >/dev/null; printf 'DEFAULT_CODEPAGE=1252\\n' > \"$1.rc\"; "
                         "head -c 20000 /dev/zero | tr '\\0' x > \"$1.big\"; "
                         "MTOOLSRC=\"$1.rc\" MTOOLS_SKIP_CHECK=1 mcopy -i \"$1\" \"$1.big\" ::BIG.BIN; "
                         "rm -f \"$1.rc\" \"$1.big\"");
}

class FATdriveTest : public ::testing::Test {
protected:
    FATdriveTest() {
        Context.Interaction = &Port;
        Context.Options.IgnoreAllErrors = false;
    }

    std::unique_ptr<TImageFileDevice> Open(const std::filesystem::path& Path) {
        auto device = std::make_unique<TImageFileDevice>();
        Port.SectorSizeAnswers = {512u};
        Port.PartitionAnswers = {false};
        EXPECT_TRUE(device->OpenImageFile(Path));
        return device;
    }

    static void Mount(TFATdrive& Drive, TDevice& Device) {
        Drive.Device = &Device;
        Drive.PartSectors = Device.TotalSec;
        ASSERT_TRUE(Drive.MountDrive(false));
    }

    TProgramContext Context;
    TScriptedInteraction Port;
};

TEST(FATChecksTest, ClusterKindsFollowEachFATTypesBoundaries) {
    struct TRow {
        std::uint8_t Type;
        std::uint32_t Value;
        std::uint8_t Kind;
    };
    const TRow rows[] = {
        {FAT12, 0, ClusterFree},
        {FAT12, 2, ClusterInUse},
        {FAT12, 0xFF0, ClusterInUse},
        {FAT12, 0xFF1, ClusterBad},
        {FAT12, 0xFF7, ClusterBad},
        {FAT12, 0xFF8, ClusterEnd},
        {FAT16, 0xFFF0, ClusterInUse},
        {FAT16, 0xFFF1, ClusterBad},
        {FAT16, 0xFFF8, ClusterEnd},
        {FAT16, 0xFF8, ClusterInUse},
        {FAT32, 0x0FFFFFF0, ClusterInUse},
        {FAT32, 0x0FFFFFF7, ClusterBad},
        {FAT32, 0x0FFFFFF8, ClusterEnd},
        {FAT32, 0xFFF8, ClusterInUse},
        {FATTypeNone, 0xFFFFFFFF, ClusterInUse},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(fat::GetClusterKind(row.Type, row.Value), row.Kind) << int(row.Type) << " " << row.Value;
    }
}

TEST(FATChecksTest, ABootSectorNeedsSignatureJumpAndSectorSize) {
    const std::vector<std::uint8_t> valid = FatBootSector(20000);
    ASSERT_TRUE(fat::IsBootSector(valid));
    struct TRow {
        const char* Name;
        std::size_t Offset;
        std::uint8_t Value;
        bool Expect;
    };
    const TRow rows[] = {
        {"no 55", 510, 0x00, false},           {"no AA", 511, 0x00, false},
        {"no jump", 0, 0xE9, false},           {"bytes/sector 256", 12, 0x01, false},
        {"bytes/sector 8192", 12, 0x20, true}, {"bytes/sector 4096", 12, 0x10, true},
        {"bytes/sector 0", 12, 0x00, false},
    };
    for (const TRow& row : rows) {
        std::vector<std::uint8_t> sector = valid;
        sector[row.Offset] = row.Value;
        EXPECT_EQ(fat::IsBootSector(sector), row.Expect) << row.Name;
    }
    EXPECT_FALSE(fat::IsBootSector(std::span<const std::uint8_t>(valid.data(), 511))) << "a short buffer";
}

TEST_F(FATdriveTest, VolumesMountWithTheGeometryFsstatReports) {
    if (!HaveTool("fsstat")) {
        GTEST_SKIP() << "fsstat missing";
    }
    for (const auto& [type, size] :
         std::vector<std::pair<std::string, std::string>>{{"12", "1440"}, {"16", "16384"}, {"32", "65536"}}) {
        SCOPED_TRACE("FAT" + type);
        const std::filesystem::path image = FatImage(type, size);
        if (image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        auto device = Open(image);
        TFATdrive drive;
        Mount(drive, *device);
        const TFsstat expected = RunFsstat(image, 0);
        EXPECT_EQ("FAT" + type, expected.Type);
        EXPECT_EQ(drive.GetFileSystemName(), ToUtf16(expected.Type));
        EXPECT_EQ(drive.TotSec, expected.TotSec);
        EXPECT_EQ(drive.BPB.RsvdSecCnt, expected.FirstFAT);
        EXPECT_EQ(drive.FATsz, expected.FATsz);
        EXPECT_EQ(drive.BPB.NumFATs, expected.FATCount);
        EXPECT_EQ(drive.FirstDataSector, expected.FirstDataSector);
        EXPECT_EQ(drive.CountOfClusters, expected.CountOfClusters);
        EXPECT_EQ(drive.Name, u"FAT" + ToUtf16(type)) << "the label record of the root";
        ASSERT_NE(drive.RootDir, nullptr);
        ASSERT_NE(drive.OtherLostDir, nullptr);
    }
}

TEST_F(FATdriveTest, AFilesChainReadsTheSameFromEveryFATCopy) {
    for (const auto& [type, size] :
         std::vector<std::pair<std::string, std::string>>{{"12", "1440"}, {"16", "16384"}, {"32", "65536"}}) {
        SCOPED_TRACE("FAT" + type);
        const std::filesystem::path image = FatImage(type, size);
        if (image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        auto device = Open(image);
        TFATdrive drive;
        Mount(drive, *device);
        // Find BIG.BIN in the root, record by record.
        std::uint32_t cluster = drive.RootClus;
        std::uint32_t sector = drive.FirstRootDirSecNum;
        std::uint16_t index = 0;
        std::array<std::uint8_t, 32> record{};
        std::uint32_t first = 0;
        for (int i = 0; i < 64 && drive.GetNextRecord(cluster, sector, true, record, index); ++i) {
            if (std::string(record.begin(), record.begin() + 11) == "BIG     BIN") {
                first = static_cast<std::uint32_t>(record[26] | record[27] << 8 | record[20] << 16 |
                                                   record[21] << 24);
                break;
            }
        }
        ASSERT_GE(first, 2u);
        const std::uint32_t clusters = (20000 + drive.BytePerClus - 1) / drive.BytePerClus;
        for (std::uint8_t copy = 1; copy <= drive.BPB.NumFATs; ++copy) {
            SCOPED_TRACE(int(copy));
            std::uint32_t current = first;
            std::uint32_t length = 1;
            while (length <= clusters + 1) {
                const std::uint32_t next = drive.NextCluster(current, copy, true);
                if (drive.IsEOC(next)) {
                    break;
                }
                EXPECT_EQ(next, current + 1) << "mcopy writes the file contiguously";
                current = next;
                ++length;
            }
            EXPECT_EQ(length, clusters);
        }
        EXPECT_EQ(drive.GetFAT(1, 0), 0u) << "cluster 1 is not a valid entry";
        EXPECT_EQ(drive.GetFAT(drive.CountOfClusters + 2, 0), 0u);
        EXPECT_EQ(drive.GetFAT(first, drive.BPB.NumFATs), 0u) << "no such copy";
    }
}

TEST_F(FATdriveTest, DamagedBootSectorsAreCorrectedAsAllowed) {
    std::vector<std::uint8_t> image;
    PutSector(image, 0, FatBootSector(20000));
    image.resize(20000 * 512, 0);
    struct TRow {
        const char* Name;
        std::size_t Offset;
        std::uint8_t Value;
        bool IgnoreAll;
        std::vector<bool> Answers;
        bool ExpectMount;
        bool ExpectPartitionSize;
    };
    const std::vector<TRow> rows = {
        {"bytes/sector 0, IgnoreAllErrors", 12, 0x00, true, {}, true, true},
        {"bytes/sector 0, answered yes", 12, 0x00, false, {true}, true, true},
        {"bytes/sector 0, answered no", 12, 0x00, false, {false}, false, false},
        {"sectors/cluster 3, answered yes", 13, 3, false, {true}, true, true},
        {"no FAT copies, corrected silently", 16, 0, false, {}, true, true},
        {"intact", 0, 0xEB, false, {}, true, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TFaultyDevice device(image, 512);
        device.Bytes[row.Offset] = row.Value;
        device.TotalSec = 20000;
        Context.Options.IgnoreAllErrors = row.IgnoreAll;
        Port.YesNoAnswers.assign(row.Answers.begin(), row.Answers.end());
        Port.Unscripted = 0;
        TFATdrive drive;
        drive.Device = &device;
        drive.PartSectors = 20000;
        EXPECT_EQ(drive.MountDrive(false), row.ExpectMount);
        EXPECT_EQ(Port.Unscripted, 0) << "no question beyond those scripted";
        if (row.ExpectMount) {
            EXPECT_EQ(drive.BPB.BytesPSec, 512);
            EXPECT_EQ(drive.TotSec == 20000 && drive.TotDataSec == 20000, row.ExpectPartitionSize);
        }
    }
}

TEST_F(FATdriveTest, ABootSectorLargerThanItsPartitionIsClamped) {
    std::vector<std::uint8_t> image;
    PutSector(image, 0, FatBootSector(20000));
    image.resize(20000 * 512, 0);
    TFaultyDevice device(image, 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = 15000;
    ASSERT_TRUE(drive.MountDrive(true));
    EXPECT_EQ(drive.TotSec, 15000u);
    EXPECT_EQ(drive.TotDataSec, 15000u - drive.FirstDataSector);
}

TEST_F(FATdriveTest, AFAT12EntryIsReadAcrossASectorBoundary) {
    const std::filesystem::path path = FatImage("12", "1440");
    if (path.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    std::vector<std::uint8_t> image = ReadBytes(path);
    // Cluster 341's entry starts at byte 511 of the first FAT sector (341 + 341 / 2 = 511).
    const std::size_t fat = 512 * 1;
    image[fat + 511] = 0xAB;
    image[fat + 512] = 0x0C; // odd cluster: the value is the upper 12 bits of the word 0x0CAB
    TFaultyDevice device(image, 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    ASSERT_TRUE(drive.MountDrive(true));
    ASSERT_EQ(drive.FATtype, FAT12);
    EXPECT_EQ(drive.GetFAT(341, 0), 0x0CABu >> 4);
}

TEST_F(FATdriveTest, TheFATTypeFollowsTheClusterCount) {
    const std::pair<std::uint32_t, std::uint8_t> rows[] = {
        {4084, FAT12}, {4085, FAT16}, {65524, FAT16}, {65525, FAT32}};
    for (const auto& [clusters, type] : rows) {
        std::vector<std::uint8_t> boot = FatBootSector(0);
        boot[13] = 1; // one sector per cluster: TotSec = first data sector + clusters
        const std::uint32_t firstData = 4 + 2 * 32 + 32;
        const std::uint32_t total = firstData + clusters;
        boot[19] = boot[20] = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            boot[32 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        }
        boot[44] = 2; // a FAT32 root at cluster 2 (over the FAT16 label field)
        boot[45] = boot[46] = boot[47] = 0;
        TSparseDevice device(total);
        device.Put(0, boot);
        TFATdrive drive;
        drive.Device = &device;
        drive.PartSectors = total;
        ASSERT_TRUE(drive.MountDrive(true)) << clusters;
        EXPECT_EQ(drive.CountOfClusters, clusters);
        EXPECT_EQ(drive.FATtype, type) << clusters;
    }
}

TEST_F(FATdriveTest, ALabelRecordFirstInTheRootNamesTheDrive) {
    for (const bool labelFirst : {true, false}) {
        TSparseDevice device(20000);
        device.Put(0, FatBootSector(20000));
        std::vector<std::uint8_t> root(512, 0);
        const char* name = labelFirst ? "MY DISK    " : "FILE    TXT";
        std::copy(name, name + 11, root.begin());
        root[11] = labelFirst ? 0x08 : 0x20;
        device.Put(4 + 2 * 32, root);
        TFATdrive drive;
        drive.Device = &device;
        drive.PartSectors = 20000;
        ASSERT_TRUE(drive.MountDrive(true));
        EXPECT_EQ(drive.Name, labelFirst ? u"MYDISK" : u"TESTVOL    ");
    }
}

} // namespace
} // namespace recovery::test
