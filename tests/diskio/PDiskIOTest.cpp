#include "core/diskio/PDiskIO.h"

#include "core/diskio/platform/posix/DeviceFacts.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace recovery {
namespace {

namespace fs = std::filesystem;
using test::FakeImageBytes;
using test::TFakeDisk;
using test::TFakeSysfs;

std::vector<std::pair<int, std::string>> Numbering(TPDiskIO& DiskIO) {
    std::vector<std::pair<int, std::string>> numbers;
    for (const TDiskEntry& entry : DiskIO.ListDisks()) {
        numbers.emplace_back(entry.Number, entry.KernelName);
    }
    return numbers;
}

std::string Bytes(const std::vector<std::uint8_t>& Data) {
    return std::string(Data.begin(), Data.end());
}

// How many of this process's open descriptors point into Folder.
int OpenNodesIn(const fs::path& Folder) {
    int count = 0;
    const std::string prefix = fs::canonical(Folder).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

class PDiskIOTest : public testing::Test {
protected:
    TProgramContext Context;
    TFakeSysfs Sys;

    bool HasLine(const std::string& Text) const {
        const auto& lines = Context.Log.Lines();
        return std::find(lines.begin(), lines.end(), Text) != lines.end();
    }
};

TEST_F(PDiskIOTest, FloppiesTakeZeroAndOneAndOtherDisksCountFrom128InNameOrder) {
    Sys.AddDisk("sdb", TFakeDisk(64).Removable().Link());
    Sys.AddDisk("sda", TFakeDisk(64));
    Sys.AddDisk("fd1", TFakeDisk(2880));
    Sys.AddDisk("fd0", TFakeDisk(2880));
    Sys.AddDisk("ram0", TFakeDisk(64));
    Sys.AddDisk("zram0", TFakeDisk(64));
    Sys.AddDisk("loop0", TFakeDisk(64)); // no backing file: an unused loop device
    auto diskIO = CreatePDiskIO(Sys.Config());
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "fd0"}, {1, "fd1"}, {128, "sda"}, {129, "sdb"}};
    EXPECT_EQ(Numbering(*diskIO), expected);

    TDriveInfo info;
    EXPECT_TRUE(diskIO->GetDriveInfo(0, info));
    EXPECT_TRUE(diskIO->GetDriveInfo(129, info));
    for (const int absent : {2, 127, 130, 255, -1}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(diskIO->GetDriveInfo(absent, info));
    }
}

TEST_F(PDiskIOTest, OnlyWholeDisksOfKnownKindsAreListed) {
    struct TRow {
        const char* Name;
        bool Listed;
    };
    const std::vector<TRow> rows = {
        {"dm-0", true},         {"hda", true},     {"loop0", false},        {"loop1", true},
        {"md127", true},        {"mmcblk0", true}, {"mmcblk0boot0", false}, {"mmcblk0boot1", false},
        {"mmcblk0rpmb", false}, {"nbd0", true},    {"nvme0n1", true},       {"nvme0n1p1", false},
        {"ram0", false},        {"sda", true},     {"sr0", false},          {"vda", true},
        {"xvda", true},         {"zram0", false},  {"mtdblock0", false},
    };
    for (const TRow& row : rows) {
        Sys.AddDisk(row.Name, TFakeDisk(8));
    }
    Sys.SetLoopBackingFile("loop1", "/var/lib/images/disk.img");
    Sys.AddStrayFile("sdz");

    auto diskIO = CreatePDiskIO(Sys.Config());
    std::vector<std::string> listed;
    std::vector<int> numbers;
    for (const TDiskEntry& entry : diskIO->ListDisks()) {
        listed.push_back(entry.KernelName);
        numbers.push_back(entry.Number);
        EXPECT_EQ(entry.Path, Sys.Node(entry.KernelName).string());
    }
    std::vector<std::string> expected;
    for (const TRow& row : rows) {
        if (row.Listed) {
            expected.push_back(row.Name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], static_cast<int>(128 + i));
    }
}

TEST_F(PDiskIOTest, DriveInfoFollowsTheKindAndSizeOfEachDisk) {
    Sys.AddDisk("fd0", TFakeDisk(2880));
    Sys.AddDisk("sda", TFakeDisk(20000));
    Sys.AddDisk("sdb", TFakeDisk(1000).Removable());
    // sysfs counts 512-byte units also on a 4 KiB disk.
    Sys.AddDisk("sdc", TFakeDisk(8192).Sectors(4096));
    // The image decides the length of a readable node, whatever sysfs says.
    Sys.AddDisk("sdd", TFakeDisk(50000).Image(3000 * 512));
    auto diskIO = CreatePDiskIO(Sys.Config());

    struct TRow {
        int Number;
        std::uint16_t Type, Flags;
        std::uint32_t MediaType, BytesPerSector;
        std::int64_t Total;
    };
    const std::vector<TRow> rows = {
        {0, DriveTypeFloppy, DriveFlagRemovableMedium, MediaF3_1Pt44_512, 512, 2880},
        {128, DriveTypeFixed, 0, MediaFixed, 512, 20000},
        {129, DriveTypeRemovable, DriveFlagRemovableMedium, MediaRemovable, 512, 1000},
        {130, DriveTypeFixed, 0, MediaFixed, 4096, 1024},
        {131, DriveTypeFixed, 0, MediaFixed, 512, 3000},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Number);
        TDriveInfo info;
        ASSERT_TRUE(diskIO->GetDriveInfo(row.Number, info));
        EXPECT_EQ(info.Type, row.Type);
        EXPECT_EQ(info.Flags, row.Flags);
        EXPECT_EQ(info.Geometry.MediaType, row.MediaType);
        EXPECT_EQ(info.BytesPerSector, row.BytesPerSector);
        EXPECT_EQ(info.Geometry.BytesPerSector, row.BytesPerSector);
        EXPECT_EQ(info.TotalSectors, row.Total);
        // No geometry ioctl on an image: 255 heads, 63 sectors per track.
        EXPECT_EQ(info.Heads, 255u);
        EXPECT_EQ(info.SectorsPerTrack, 63u);
        EXPECT_EQ(info.Geometry.TracksPerCylinder, 255u);
        EXPECT_EQ(info.Geometry.Cylinders, row.Total / (255 * 63));
        EXPECT_EQ(info.Cylinders, static_cast<std::uint32_t>(row.Total / (255 * 63)));
    }
}

TEST_F(PDiskIOTest, ADiskWhoseNodeCannotBeOpenedIsListedWithSysfsSizesAndAReason) {
    Sys.AddDisk("sda", TFakeDisk(16));
    Sys.AddDisk("sdb", TFakeDisk(80000).Sectors(4096).NoNode());
    Sys.AddMount("/dev/sdb", "/media/usb stick", "vfat");
    auto diskIO = CreatePDiskIO(Sys.Config());
    const std::vector<TDiskEntry> entries = diskIO->ListDisks();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].Readable);
    EXPECT_EQ(entries[0].Error, "");
    EXPECT_EQ(entries[0].Mount, "");

    const TDiskEntry& sdb = entries[1];
    EXPECT_EQ(sdb.Number, 129);
    EXPECT_FALSE(sdb.Readable);
    EXPECT_EQ(sdb.Error, "device node " + Sys.Node("sdb").string() + " does not exist");
    EXPECT_EQ(sdb.Info.BytesPerSector, 4096u);
    EXPECT_EQ(sdb.Info.TotalSectors, 80000 * 512 / 4096);
    EXPECT_EQ(sdb.Mount, "/media/usb stick");
    EXPECT_EQ(sdb.FileSystem, "vfat");
    EXPECT_EQ(sdb.SystemType, TSystemDriveType::Fixed);

    TDriveInfo info;
    EXPECT_FALSE(diskIO->GetDriveInfo(129, info));
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_FALSE(diskIO->ReadSectors(129, 1, buffer, 0));
}

TEST_F(PDiskIOTest, ANodeWithoutReadPermissionNamesTheGroupToJoin) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every node";
    }
    Sys.AddDisk("sda", TFakeDisk(16));
    fs::permissions(Sys.Node("sda"), fs::perms::none);
    auto diskIO = CreatePDiskIO(Sys.Config());
    const std::vector<TDiskEntry> entries = diskIO->ListDisks();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].Readable);
    EXPECT_TRUE(entries[0].Error.starts_with("permission denied: run as root or ")) << entries[0].Error;
    EXPECT_EQ(entries[0].Info.TotalSectors, 16);
}

TEST(DescribeOpenError, PermissionProblemsNameTheNodesGroup) {
    const fs::path node = test::MakeTempDir("node") / "sdx";
    test::WriteFile(node, "");
    struct stat info {};
    ASSERT_EQ(::stat(node.c_str(), &info), 0);
    const group* owner = ::getgrgid(info.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string expected =
        std::string("permission denied: run as root or join the '") + owner->gr_name + "' group";
    EXPECT_EQ(DescribeOpenError(EACCES, node.string(), false), expected);
    EXPECT_EQ(DescribeOpenError(EPERM, node.string(), false), expected);
    EXPECT_EQ(DescribeOpenError(EACCES, "/nonexistent/sdx", false),
              "permission denied: run as root or get read access to /nonexistent/sdx");
    // Root that is refused cannot be told to become root.
    EXPECT_EQ(DescribeOpenError(EPERM, node.string(), true).find("run as root"), std::string::npos);
    EXPECT_EQ(DescribeOpenError(ENOENT, "/dev/sdx"), "device node /dev/sdx does not exist");
}

TEST_F(PDiskIOTest, ReadsReturnTheImagesBytesInTwoMebibytePieces) {
    Sys.AddDisk("sda", TFakeDisk(6000));
    auto diskIO = CreatePDiskIO(Sys.Config());
    const std::uint64_t seed = TFakeSysfs::SeedOf("sda");

    // 5000 sectors of 512 bytes go as 4096 + 904 sectors.
    std::vector<std::uint8_t> data(5000 * 512);
    ASSERT_TRUE(diskIO->ReadSectors(128, 5000, data, 7));
    EXPECT_EQ(Bytes(data), FakeImageBytes(seed, 7 * 512, data.size()));

    // The second piece runs past the end of the disk: the read fails, naming where that piece began.
    EXPECT_FALSE(diskIO->ReadSectors(128, 5000, data, 1001));
    EXPECT_TRUE(HasLine("TPDiskIO.ReadSectors: read error at sector 5097 (462848 bytes): end of device"));

    std::vector<std::uint8_t> one(512);
    EXPECT_TRUE(diskIO->ReadSectors(128, 1, one, 5999));
    EXPECT_EQ(Bytes(one), FakeImageBytes(seed, 5999 * 512, 512));
    EXPECT_FALSE(diskIO->ReadSectors(128, 1, one, 6000));
    EXPECT_FALSE(diskIO->ReadSectors(128, 2, one, 0)) << "the buffer holds one sector only";
    EXPECT_FALSE(diskIO->ReadSectors(128, 1, one, -1));
    EXPECT_FALSE(diskIO->ReadSectors(128, 1, one, LLONG_MAX / 512 + 1)) << "the byte position overflows";
    EXPECT_FALSE(diskIO->ReadSectors(130, 1, one, 0)) << "no such disk";
}

TEST_F(PDiskIOTest, SectorsOfA4KDiskAreItsOwnSize) {
    Sys.AddDisk("nvme0n1", TFakeDisk(8 * 2048).Sectors(4096));
    auto diskIO = CreatePDiskIO(Sys.Config());
    std::vector<std::uint8_t> data(600 * 4096);
    ASSERT_TRUE(diskIO->ReadSectors(128, 600, data, 3)); // 512 + 88 sectors
    EXPECT_EQ(Bytes(data), FakeImageBytes(TFakeSysfs::SeedOf("nvme0n1"), 3 * 4096, data.size()));
    EXPECT_FALSE(diskIO->ReadSectors(128, 600, std::span(data).first(600 * 4096 - 512), 3));

    std::vector<std::uint8_t> block(4096, 0x5A);
    ASSERT_TRUE(diskIO->WriteSectors(128, 1, 0, block, 2));
    const std::string image = test::ReadFile(Sys.Node("nvme0n1"));
    EXPECT_EQ(image.substr(2 * 4096, 4096), std::string(4096, '\x5A'));
    EXPECT_EQ(image.substr(3 * 4096, 8), FakeImageBytes(TFakeSysfs::SeedOf("nvme0n1"), 3 * 4096, 8));
}

TEST_F(PDiskIOTest, WritesChangeOnlyTheirSectorsAndReadBack) {
    Sys.AddDisk("sda", TFakeDisk(64));
    auto diskIO = CreatePDiskIO(Sys.Config());
    const std::string before = test::ReadFile(Sys.Node("sda"));
    std::vector<std::uint8_t> pattern(3 * 512);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    EXPECT_FALSE(diskIO->WriteSectors(128, 4, 0, pattern, 10)) << "the buffer holds three sectors";
    EXPECT_EQ(test::ReadFile(Sys.Node("sda")), before);

    ASSERT_TRUE(diskIO->WriteSectors(128, 3, 0, pattern, 10));
    std::string expected = before;
    expected.replace(10 * 512, pattern.size(), Bytes(pattern));
    EXPECT_EQ(test::ReadFile(Sys.Node("sda")), expected);

    std::vector<std::uint8_t> back(5 * 512);
    ASSERT_TRUE(diskIO->ReadSectors(128, 5, back, 9));
    EXPECT_EQ(Bytes(back), expected.substr(9 * 512, back.size()));
    EXPECT_FALSE(diskIO->WriteSectors(128, 1, 0, pattern, 64)) << "past the end";
}

TEST_F(PDiskIOTest, OneNodeAtATimeStaysOpenUntilInit) {
    Sys.AddDisk("sda", TFakeDisk(64));
    Sys.AddDisk("sdb", TFakeDisk(64));
    auto diskIO = CreatePDiskIO(Sys.Config());
    std::vector<std::uint8_t> data(512);
    ASSERT_TRUE(diskIO->ReadSectors(128, 1, data, 0));
    ASSERT_TRUE(diskIO->ReadSectors(129, 1, data, 0));
    ASSERT_TRUE(diskIO->ReadSectors(129, 1, data, 1));
    EXPECT_EQ(OpenNodesIn(Sys.Root() / "dev"), 1);
    diskIO->Init();
    EXPECT_EQ(OpenNodesIn(Sys.Root() / "dev"), 0);
    // Init forgets the disk table: a disk that appeared since gets its number.
    Sys.AddDisk("sdc", TFakeDisk(64));
    TDriveInfo info;
    EXPECT_TRUE(diskIO->GetDriveInfo(130, info));
}

} // namespace
} // namespace recovery
