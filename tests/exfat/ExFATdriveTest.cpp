// The exFAT boot region: every field check by a table of one-field changes, the checksum sector, the
// backup region when the main one is damaged, and the cluster runs along the FAT or contiguous with
// their bounds (a loop, a chain that ends early or leaves the volume, a run past the heap).
#include "core/exfat/ExFATdrive.h"

#include "core/diskio/ByteReader.h"
#include "core/exfat/ExFATChecks.h"
#include "core/model/DriveList.h"
#include "tests/exfat/ExFATTestSupport.h"
#include "tests/support/ExFATBuilder.h"
#include "tests/support/ImageBuilder.h"

#include <functional>

namespace recovery::test {
namespace {

class ExFATdriveTest : public ExFATVolumeTest {};

// Rewrites the checksum sector of the main region after a field change.
void Reseal(std::vector<std::uint8_t>& Region, std::size_t SectorSize) {
    const std::uint32_t sum = exfat::BootChecksum(std::span(Region.data(), 11 * SectorSize));
    for (std::size_t at = 0; at < SectorSize; at += 4) {
        PutLE32(Region, 11 * SectorSize + at, sum);
    }
}

TEST_F(ExFATdriveTest, MountsTheHandBuiltVolumeWithLabelBitmapAndUpcaseTable) {
    TExFATBuilder builder(300, 1, 512, u"Kamera \u00C4");
    builder.AddFile(TExFATBuilder::Root, u"a.bin", Content(3000, 1));
    TExFATdrive* drive = Mount(builder.Build());
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetFileSystemName(), u"exFAT");
    EXPECT_EQ(drive->Name, u"Kamera \u00C4");
    EXPECT_EQ(drive->Boot.ClusterCount, 300u);
    EXPECT_EQ(drive->BytesPerCluster, 1024u);
    EXPECT_TRUE(drive->UpcaseChecksumOk);
    EXPECT_FALSE(drive->UsedBackupRegion);
    bool known = false;
    EXPECT_TRUE(drive->ClusterAllocated(drive->BitmapCluster, known));
    EXPECT_TRUE(known);
    EXPECT_FALSE(drive->ClusterAllocated(299, known)) << "the volume's end is free";
    EXPECT_TRUE(known);
}

TEST_F(ExFATdriveTest, EachBootFieldIsCheckedBeforeUse) {
    TExFATBuilder builder(300, 1, 512);
    const std::vector<std::uint8_t> image = builder.Build();
    const std::vector<std::uint8_t> good(image.begin(), image.begin() + 12 * 512);
    ASSERT_TRUE(CheckBootRegion(good, 512, 0).Ok());
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Change;
        bool Reseal;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"file system name", [](auto& r) { r[3] = 'N'; }, true, "no exFAT boot sector"},
        {"MustBeZero", [](auto& r) { r[40] = 1; }, true, "no exFAT boot sector"},
        {"checksum", [](auto& r) { r[100] ^= 1; }, false, "boot checksum"},
        {"BytesPerSectorShift 8", [](auto& r) { r[108] = 8; }, true, "outside 9-12"},
        {"BytesPerSectorShift 13", [](auto& r) { r[108] = 13; }, true, "outside 9-12"},
        {"sector size of another device", [](auto& r) { r[108] = 12; }, true, "differs from the device"},
        {"SectorsPerClusterShift 17", [](auto& r) { r[109] = 17; }, true, "larger than 32 MiB"},
        {"NumberOfFats 0", [](auto& r) { r[110] = 0; }, true, "NumberOfFats"},
        {"NumberOfFats 3", [](auto& r) { r[110] = 3; }, true, "NumberOfFats"},
        {"FatOffset in the boot regions", [](auto& r) { PutLE32(r, 80, 12); }, true, "outside the volume"},
        {"FatLength 0", [](auto& r) { PutLE32(r, 84, 0); }, true, "outside the volume"},
        {"FAT over the heap", [](auto& r) { PutLE32(r, 84, 0xFFFFFFF0); }, true, "outside the volume"},
        {"heap behind the volume", [](auto& r) { PutLE32(r, 88, 0x7FFFFFFF); }, true, "outside the volume"},
        {"ClusterCount 0", [](auto& r) { PutLE32(r, 92, 0); }, true, "ClusterCount"},
        {"ClusterCount too large", [](auto& r) { PutLE32(r, 92, 301); }, true, "ClusterCount"},
        {"ClusterCount overflows", [](auto& r) { PutLE32(r, 92, 0xFFFFFFFF); }, true, "ClusterCount"},
        {"FAT too short", [](auto& r) { PutLE32(r, 84, 1); }, true, "FatLength"},
        {"root cluster 1", [](auto& r) { PutLE32(r, 96, 1); }, true, "root cluster"},
        {"root cluster past the heap", [](auto& r) { PutLE32(r, 96, 302); }, true, "root cluster"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> region = good;
        c.Change(region);
        if (c.Reseal) {
            Reseal(region, 512);
        }
        const Result<TExFATBootParams> checked = CheckBootRegion(region, 512, 0);
        ASSERT_FALSE(checked.Ok());
        EXPECT_NE(checked.Error().Message.find(c.Reason), std::string::npos) << checked.Error().Message;
    }
    // A volume longer than its partition is clamped to it; then its clusters no longer fit.
    EXPECT_FALSE(CheckBootRegion(good, 512, static_cast<std::int64_t>(builder.VolumeLength) - 1).Ok());
    EXPECT_TRUE(Logged("larger than the partition"));
    EXPECT_FALSE(CheckBootRegion(std::span(good.data(), 11 * 512), 512, 0).Ok()) << "a region cut short";
}

TEST_F(ExFATdriveTest, ADamagedMainBootRegionFallsBackToTheBackup) {
    TExFATBuilder builder(300, 1, 512, u"BACKUP");
    builder.AddFile(TExFATBuilder::Root, u"kept.txt", Content(700, 2));
    TExFATdrive* drive = Mount(builder.Build(true));
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(drive->UsedBackupRegion);
    EXPECT_EQ(drive->Name, u"BACKUP");
    EXPECT_TRUE(Logged("main boot region of the volume at 0 is damaged (boot checksum"));
    EXPECT_EQ(Tree(false).count("kept.txt"), 1u);

    std::vector<std::uint8_t> both = builder.Build(true);
    both[12 * 512 + 100] ^= 0xFF;
    EXPECT_EQ(Mount(both), nullptr);
    EXPECT_TRUE(Logged("boot regions of the volume at 0 of memory disk are damaged"));
    EXPECT_EQ(Device->Bytes, both) << "the source stays unchanged";
}

TEST_F(ExFATdriveTest, ClusterRunsFollowTheFatWithinTheirBounds) {
    TExFATBuilder builder(300, 1, 512);
    const std::uint32_t fragmented =
        builder.AddFile(TExFATBuilder::Root, u"f", Content(5000, 3), {.Fragmented = true});
    std::vector<std::uint8_t> image = builder.Build();
    TExFATdrive* drive = Mount(image);
    ASSERT_NE(drive, nullptr);
    Result<TClusterRuns> runs = drive->ClusterRuns(fragmented, 5000, false, 0);
    ASSERT_TRUE(runs.Ok()) << runs.Error().Message;
    EXPECT_EQ(runs.Value().size(), 5u) << "every other cluster";
    EXPECT_FALSE(drive->ClusterRuns(fragmented, 9000, false, 0).Ok()) << "the chain ends early";
    EXPECT_TRUE(drive->ClusterRuns(fragmented, 9000, true, 0).Ok()) << "contiguous clusters exist";
    EXPECT_FALSE(drive->ClusterRuns(290, 20 * 1024, true, 0).Ok()) << "a run past the heap";
    EXPECT_FALSE(drive->ClusterRuns(1, 100, true, 0).Ok());
    EXPECT_FALSE(drive->ClusterRuns(302, 100, false, 0).Ok());

    // The chain's third cluster points back to the first; then one leaves the volume.
    const std::size_t fat = static_cast<std::size_t>(builder.FatOffset) * 512;
    const std::uint32_t third = fragmented + 4;
    struct TCase {
        std::uint32_t Value;
        const char* Reason;
    };
    for (const TCase& c : {TCase{fragmented, "loops at"}, TCase{400, "leaves the volume"},
                           TCase{0xFFFFFFF7, "leaves the volume"}}) {
        SCOPED_TRACE(c.Reason);
        std::vector<std::uint8_t> damaged = image;
        PutLE32(damaged, fat + 4 * third, c.Value);
        ASSERT_NE(Mount(damaged), nullptr);
        const Result<TClusterRuns> bad = Drive->ClusterRuns(fragmented, 5000, false, 0);
        ASSERT_FALSE(bad.Ok());
        EXPECT_NE(bad.Error().Message.find(c.Reason), std::string::npos) << bad.Error().Message;
    }
}

TEST_F(ExFATdriveTest, FourKiBSectorVolumesMountOnlyOnFourKiBDevices) {
    TExFATBuilder builder(100, 0, 4096, u"VIERK");
    builder.AddFile(TExFATBuilder::Root, u"x", Content(10000, 4));
    const std::vector<std::uint8_t> image = builder.Build();
    ASSERT_NE(Mount(image, 4096), nullptr);
    EXPECT_EQ(Drive->Name, u"VIERK");
    EXPECT_EQ(Drive->BytesPerCluster, 4096u);
    EXPECT_EQ(Mount(image, 512), nullptr);
}

TEST_F(ExFATdriveTest, TheDriveListFindsExFATInMBRPartitionsAndAsLostDrives) {
    TExFATBuilder builder(300, 1, 512, u"MBRKARTE");
    builder.AddFile(TExFATBuilder::Root, u"a.bin", Content(3000, 1));
    const std::vector<std::uint8_t> volume = builder.Build();
    std::vector<std::uint8_t> disk;
    // exFAT shares the MBR type 0x07 with NTFS: the boot sector tells them apart.
    PutSector(disk, 0, TableSector({{0x80, 0x07, 64, static_cast<std::uint32_t>(builder.VolumeLength)}}));
    disk.resize(64 * 512);
    disk.insert(disk.end(), volume.begin(), volume.end());
    disk.resize(disk.size() + 64 * 512, 0);
    TFaultyDevice device(disk, 512);
    device.InfoFlags = InfoHasPartitionTable;
    TDriveList list;
    list.DetectDrives(device);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Items(0)->GetFileSystemName(), u"exFAT");
    EXPECT_EQ(list.Items(0)->Name, u"MBRKARTE");
    EXPECT_EQ(list.Items(0)->PartType, "0x07");
    EXPECT_TRUE(Logged("=>> exFAT partition detected: MBRKARTE, PosBootSec: 64"));

    // A lost drive found by its boot sector takes its size from the volume.
    std::unique_ptr<TCustomDrive> lost = std::make_unique<TExFATdrive>();
    ASSERT_TRUE(list.AddVirtualDrive(device, lost, 64, 64, 0, true));
    EXPECT_EQ(list.Items(1)->PartSectors, static_cast<std::int64_t>(builder.VolumeLength));
    EXPECT_EQ(list.Items(1)->Name, u"MBRKARTE (lost)");
    EXPECT_NE(CreateDriveOfClass("TEXFATDRIVE"), nullptr);
    EXPECT_NE(CreateItemOfKind(KindExFATFile), nullptr);
    EXPECT_NE(CreateItemOfKind(KindExFATDirectory), nullptr);
}

} // namespace
} // namespace recovery::test
