#include "core/diskio/LDiskIO.h"

#include "core/diskio/platform/posix/PosixDiskIO.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/EmulatedScsi.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recovery {
namespace {

using test::FakeImageBytes;
using test::TEmulatedScsi;
using test::TFakeDisk;
using test::TFakeSysfs;

std::string Bytes(const std::vector<std::uint8_t>& Data) {
    return std::string(Data.begin(), Data.end());
}

// Logical drives of the tree below: partitions in disk order, then the CD/DVD drives.
enum : int { Nvme1 = 1, Sda1, Sda2, Sdb1, Sr0, Sr1 };

class LDiskIOTest : public testing::Test {
protected:
    void SetUp() override {
        Sys.AddDisk("sda", TFakeDisk(20000).Dev("8:0").NoNode());
        // Made out of order: the partition number decides.
        Sys.AddPartition("sda", "sda2", 2, 8192, 8192, "8:2");
        Sys.AddPartition("sda", "sda1", 1, 2048, 4096, "8:1");
        Sys.AddDisk("sdb", TFakeDisk(4096).Removable().Dev("8:16").NoNode().Link());
        Sys.AddPartition("sdb", "sdb1", 1, 63, 4000, "8:17");
        Sys.AddDisk("nvme0n1", TFakeDisk(65536).Sectors(4096).NoNode());
        Sys.AddPartition("nvme0n1", "nvme0n1p1", 1, 2048, 16384, "259:1");
        Sys.AddDisk("ram0", TFakeDisk(64).NoNode());
        Sys.AddPartition("ram0", "ram0p1", 1, 0, 64);
        Sys.AddCdDrive("sr0");
        Sys.AddCdDrive("sr1", false);
        Sys.AddMount("/dev/sda1", "/", "ext4", "8:1");
        // A source the kernel names /dev/root is found by its device number.
        Sys.AddMount("/dev/root", "/home", "xfs", "8:2");
        Sys.AddMount("/dev/sda2", "/mnt/again", "xfs", "8:2");
        Sys.AddMount(Sys.Node("nvme0n1p1").string(), "/boot/efi", "vfat", "259:1");
        Sys.AddMount("tmpfs", "/tmp", "tmpfs", "0:30");
        Drive.LastLba = 4999;
        DiskIO = CreatePosixLDiskIO(Sys.Config(), [this](int, const std::string& Path) {
            TransportPaths.push_back(Path);
            return test::BorrowTransport(Drive);
        });
    }

    TProgramContext Context;
    TFakeSysfs Sys;
    TEmulatedScsi Drive;
    std::vector<std::string> TransportPaths;
    std::unique_ptr<TLDiskIO> DiskIO;
};

TEST_F(LDiskIOTest, PartitionsThenCdDrivesAreNumberedFromOneAndNamedByTheirFirstMount) {
    struct TRow {
        const char* Name;
        const char* Mount;
        const char* FileSystem;
        TSystemDriveType Type;
        bool Readable;
    };
    const std::vector<TRow> rows = {
        {"nvme0n1p1", "/boot/efi", "vfat", TSystemDriveType::Fixed, true},
        {"sda1", "/", "ext4", TSystemDriveType::Fixed, true},
        {"sda2", "/home", "xfs", TSystemDriveType::Fixed, true},
        {"sdb1", "", "", TSystemDriveType::Removable, true},
        {"sr0", "", "", TSystemDriveType::CDRom, true},
        {"sr1", "", "", TSystemDriveType::CDRom, false},
    };
    const std::vector<TDiskEntry> entries = DiskIO->ListDrives();
    ASSERT_EQ(entries.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        EXPECT_EQ(entries[i].Number, static_cast<int>(i + 1));
        EXPECT_EQ(entries[i].KernelName, rows[i].Name);
        EXPECT_EQ(entries[i].Path, Sys.Node(rows[i].Name).string());
        EXPECT_EQ(entries[i].Mount, rows[i].Mount);
        EXPECT_EQ(entries[i].FileSystem, rows[i].FileSystem);
        EXPECT_EQ(entries[i].SystemType, rows[i].Type);
        EXPECT_EQ(entries[i].Readable, rows[i].Readable);
        EXPECT_EQ(entries[i].Error.empty(), rows[i].Readable);
    }
    EXPECT_EQ(entries[Sr1 - 1].Error, "device node " + Sys.Node("sr1").string() + " does not exist");
    TDriveInfo info;
    EXPECT_FALSE(DiskIO->GetDriveInfo(Sr1, info));
    EXPECT_FALSE(DiskIO->GetDriveInfo(Sr1 + 1, info));
    EXPECT_FALSE(DiskIO->GetDriveInfo(0, info));
}

TEST_F(LDiskIOTest, PartitionInformationComesFromSysfsInUnitsOf512Bytes) {
    struct TRow {
        int Drive;
        std::int64_t Offset, Length;
        std::uint32_t Number, Hidden, BytesPerSector;
        std::int64_t Total;
        std::uint16_t Type, Flags;
        std::uint32_t MediaType;
    };
    const std::vector<TRow> rows = {
        {Nvme1, 2048 * 512, 16384 * 512, 1, 2048 * 512 / 4096, 4096, 16384 * 512 / 4096, DriveTypeFixed, 0,
         MediaFixed},
        {Sda1, 2048 * 512, 4096 * 512, 1, 2048, 512, 4096, DriveTypeFixed, 0, MediaFixed},
        {Sda2, 8192 * 512, 8192 * 512, 2, 8192, 512, 8192, DriveTypeFixed, 0, MediaFixed},
        {Sdb1, 63 * 512, 4000 * 512, 1, 63, 512, 4000, DriveTypeRemovable, DriveFlagRemovableMedium,
         MediaRemovable},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Drive);
        TDriveInfo info;
        ASSERT_TRUE(DiskIO->GetDriveInfo(row.Drive, info));
        EXPECT_EQ(info.PartitionInfo.StartingOffset, row.Offset);
        EXPECT_EQ(info.PartitionInfo.PartitionLength, row.Length);
        EXPECT_EQ(info.PartitionInfo.PartitionNumber, row.Number);
        EXPECT_EQ(info.PartitionInfo.HiddenSectors, row.Hidden);
        EXPECT_TRUE(info.PartitionInfo.RecognizedPartition);
        EXPECT_EQ(info.BytesPerSector, row.BytesPerSector);
        EXPECT_EQ(info.TotalSectors, row.Total);
        EXPECT_EQ(info.Type, row.Type);
        EXPECT_EQ(info.Flags, row.Flags);
        EXPECT_EQ(info.Geometry.MediaType, row.MediaType);
        EXPECT_EQ(info.Heads, 255u);
        EXPECT_EQ(info.SectorsPerTrack, 63u);
    }
}

TEST_F(LDiskIOTest, PartitionReadsAndWritesGoToThePartitionsNode) {
    std::vector<std::uint8_t> data(4500 * 512);
    ASSERT_TRUE(DiskIO->ReadSectors(Sda2, 4500, data, 100));
    EXPECT_EQ(Bytes(data), FakeImageBytes(TFakeSysfs::SeedOf("sda2"), 100 * 512, data.size()));
    EXPECT_FALSE(DiskIO->ReadSectors(Sda2, 4500, data, 8192 - 4499)) << "one sector past the end";
    EXPECT_FALSE(DiskIO->ReadSectors(Sda2, 4501, data, 0)) << "buffer too small";

    std::vector<std::uint8_t> blocks(3 * 4096);
    ASSERT_TRUE(DiskIO->ReadSectors(Nvme1, 3, blocks, 5));
    EXPECT_EQ(Bytes(blocks), FakeImageBytes(TFakeSysfs::SeedOf("nvme0n1p1"), 5 * 4096, blocks.size()));

    std::vector<std::uint8_t> sector(512, 0xC3);
    ASSERT_TRUE(DiskIO->WriteSectors(Sda1, 1, sector, 4095));
    EXPECT_EQ(test::ReadFile(Sys.Node("sda1")).substr(4095 * 512), std::string(512, '\xC3'));
    EXPECT_FALSE(DiskIO->WriteSectors(Sda1, 1, sector, 4096));
}

TEST_F(LDiskIOTest, CdDrivesAreAskedForTheirCapacityThroughScsi) {
    TDriveInfo info;
    ASSERT_TRUE(DiskIO->GetDriveInfo(Sr0, info));
    EXPECT_EQ(info.Type, DriveTypeCD);
    EXPECT_EQ(info.Flags, DriveFlagRemovableMedium);
    EXPECT_EQ(info.TotalSectors, 5000);
    EXPECT_EQ(info.BytesPerSector, 2048u);
    EXPECT_EQ(TransportPaths, std::vector<std::string>{Sys.Node("sr0").string()});

    // A drive without a disc is still a drive, with no sectors; a block length of 0 means 2048.
    Drive.NoDisc = true;
    ASSERT_TRUE(DiskIO->GetDriveInfo(Sr0, info));
    EXPECT_EQ(info.TotalSectors, 0);
    EXPECT_EQ(info.BytesPerSector, 2048u);
    Drive.NoDisc = false;
    Drive.BlockLength = 0;
    ASSERT_TRUE(DiskIO->GetDriveInfo(Sr0, info));
    EXPECT_EQ(info.BytesPerSector, 2048u);
    EXPECT_EQ(info.TotalSectors, 5000);
}

TEST_F(LDiskIOTest, CdReadsGoThroughScsiInRequestsTheAdapterAllows) {
    std::vector<std::uint8_t> data(40 * 2048);
    ASSERT_TRUE(DiskIO->ReadSectors(Sr0, 40, data, 100));
    for (std::uint32_t block = 0; block < 40; ++block) {
        ASSERT_EQ(data[block * 2048 + 5], TEmulatedScsi::DataByte(100 + block, 5)) << block;
    }
    std::vector<std::uint32_t> reads;
    for (const auto& command : Drive.Commands) {
        if (command.Cdb[0] == 0xA8) {
            reads.push_back(command.Cdb[9]);
        }
    }
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{32, 8})) << "64 KiB per request";

    std::vector<std::uint8_t> audio(2 * 2352);
    ASSERT_TRUE(DiskIO->ReadAudio(Sr0, 10, audio, 2));
    EXPECT_EQ(audio[2352 + 2351], TEmulatedScsi::AudioByte(11, 2351));

    std::array<std::uint8_t, TLDiskIO::TocSize> toc{};
    std::array<std::uint8_t, TLDiskIO::FullTocSize> fullToc{};
    ASSERT_TRUE(DiskIO->ReadTOC(Sr0, toc, fullToc));
    const std::vector<std::uint8_t> expectedToc = Drive.TocBytes(false);
    const std::vector<std::uint8_t> expectedFull = Drive.FullTocBytes();
    EXPECT_TRUE(std::equal(expectedToc.begin(), expectedToc.end(), toc.begin()));
    EXPECT_TRUE(std::equal(expectedFull.begin(), expectedFull.end(), fullToc.begin()));

    // Either TOC is enough.
    Drive.FailOpcode = 0x43;
    EXPECT_FALSE(DiskIO->ReadTOC(Sr0, toc, fullToc));
    EXPECT_TRUE(std::all_of(toc.begin(), toc.end(), [](std::uint8_t b) { return b == 0; }));

    EXPECT_FALSE(DiskIO->ReadSectors(Sr0, 1, data, 5000)) << "beyond the disc";
    EXPECT_FALSE(DiskIO->WriteSectors(Sr0, 1, data, 0)) << "a CD/DVD drive is never written";
    EXPECT_EQ(TransportPaths.size(), 2u) << "one transport for GetDriveInfo, one for the open drive";
}

TEST_F(LDiskIOTest, ScsiOperationsRefuseVolumesThatAreNotCdDrives) {
    std::array<std::uint8_t, TLDiskIO::TocSize> toc;
    std::array<std::uint8_t, TLDiskIO::FullTocSize> fullToc;
    toc.fill(0xEE);
    fullToc.fill(0xEE);
    EXPECT_FALSE(DiskIO->ReadTOC(Sda1, toc, fullToc));
    EXPECT_TRUE(std::all_of(toc.begin(), toc.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(fullToc.begin(), fullToc.end(), [](std::uint8_t b) { return b == 0; }));
    std::vector<std::uint8_t> audio(2352);
    EXPECT_FALSE(DiskIO->ReadAudio(Sda1, 0, audio, 1));
    EXPECT_TRUE(Drive.Commands.empty());
}

TEST(LDiskIOSgio, ACdNodeThatIsNoScsiDeviceHasNoCapacity) {
    TProgramContext context;
    TFakeSysfs sys;
    sys.AddCdDrive("sr0");
    auto diskIO = CreateLDiskIO(sys.Config());
    TDriveInfo info;
    ASSERT_TRUE(diskIO->GetDriveInfo(1, info));
    EXPECT_EQ(info.Type, DriveTypeCD);
    EXPECT_EQ(info.TotalSectors, 0);
    std::vector<std::uint8_t> data(2048);
    EXPECT_FALSE(diskIO->ReadSectors(1, 1, data, 0));
}

} // namespace
} // namespace recovery
