#include "core/diskio/platform/posix/Sysfs.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace recovery {
namespace {

TEST(SysfsNames, KernelNamesAreClassifiedByTheirWholeForm) {
    struct TRow {
        const char* Name;
        TBlockKind Kind;
    };
    const std::vector<TRow> rows = {
        {"fd0", TBlockKind::Floppy},         {"fd", TBlockKind::Other},
        {"sr0", TBlockKind::CdRom},          {"sr", TBlockKind::Other},
        {"loop7", TBlockKind::Loop},         {"loop-control", TBlockKind::Other},
        {"sda", TBlockKind::Disk},           {"sdaa", TBlockKind::Disk},
        {"sda1", TBlockKind::Other},         {"sd", TBlockKind::Other},
        {"vdb", TBlockKind::Disk},           {"xvdc", TBlockKind::Disk},
        {"hda", TBlockKind::Disk},           {"nvme0n1", TBlockKind::Disk},
        {"nvme12n3", TBlockKind::Disk},      {"nvme0n1p2", TBlockKind::Other},
        {"nvme0", TBlockKind::Other},        {"nvmen1", TBlockKind::Other},
        {"mmcblk0", TBlockKind::Disk},       {"mmcblk0p1", TBlockKind::Other},
        {"mmcblk0boot0", TBlockKind::Other}, {"mmcblk0rpmb", TBlockKind::Other},
        {"dm-3", TBlockKind::Disk},          {"dm-", TBlockKind::Other},
        {"md0", TBlockKind::Disk},           {"md", TBlockKind::Other},
        {"nbd15", TBlockKind::Disk},         {"ram0", TBlockKind::Other},
        {"zram0", TBlockKind::Other},        {"", TBlockKind::Other},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ClassifyBlockName(row.Name), row.Kind);
    }
}

TEST(SysfsAttributes, NumbersAreWholeDecimalLines) {
    const auto dir = test::MakeTempDir("attr");
    struct TRow {
        const char* Text;
        std::optional<std::uint64_t> Value;
    };
    const std::vector<TRow> rows = {
        {"1953525168\n", 1953525168},
        {"0\n", 0},
        {"512", 512},
        {"18446744073709551615\n", UINT64_MAX},
        {"18446744073709551616\n", std::nullopt},
        {"12x\n", std::nullopt},
        {"-1\n", std::nullopt},
        {" 5\n", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        test::WriteFile(dir / "size", row.Text);
        EXPECT_EQ(ReadNumberAttribute(dir / "size"), row.Value);
    }
    EXPECT_EQ(ReadNumberAttribute(dir / "missing"), std::nullopt);
    test::WriteFile(dir / "backing_file", "/srv/disk image.img\nsecond line\n");
    EXPECT_EQ(ReadAttribute(dir / "backing_file"), "/srv/disk image.img");
}

TEST(SysfsMountInfo, LinesGiveDeviceMountPointTypeAndSource) {
    const std::optional<TMountEntry> plain =
        ParseMountInfoLine("36 35 8:1 / /mnt/my\\040disk rw,noatime master:1 shared:3 - ext4 /dev/sda1 rw");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->MajorMinor, "8:1");
    EXPECT_EQ(plain->MountPoint, "/mnt/my disk");
    EXPECT_EQ(plain->FileSystem, "ext4");
    EXPECT_EQ(plain->Source, "/dev/sda1");

    const std::optional<TMountEntry> noOptional =
        ParseMountInfoLine("22 1 0:21 / /proc rw,nosuid - proc proc rw");
    ASSERT_TRUE(noOptional);
    EXPECT_EQ(noOptional->MountPoint, "/proc");
    EXPECT_EQ(noOptional->Source, "proc");

    const std::optional<TMountEntry> backslash =
        ParseMountInfoLine("40 1 8:2 / /a\\134b\\011c rw - vfat /dev/sd\\040x rw");
    ASSERT_TRUE(backslash);
    EXPECT_EQ(backslash->MountPoint, "/a\\b\tc");
    EXPECT_EQ(backslash->Source, "/dev/sd x");
    EXPECT_EQ(ParseMountInfoLine("40 1 8:2 / /trail\\04 rw - vfat /dev/x rw")->MountPoint, "/trail\\04");

    for (const char* broken : {"", "36 35 8:1 / /mnt rw ext4 /dev/sda1 rw", "36 35 8:1 / - ext4 /dev/sda1",
                               "36 35 8:1 / /mnt rw - ext4"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ParseMountInfoLine(broken));
    }
}

TEST(SysfsMountInfo, TheFirstMountOfANodeIsFoundBySourceOrDeviceNumber) {
    const auto dir = test::MakeTempDir("mounts");
    test::WriteFile(dir / "mountinfo", "1 0 0:5 / /run rw - tmpfs tmpfs rw\n"
                                       "broken line\n"
                                       "2 0 8:3 / / rw - ext4 /dev/root rw\n"
                                       "3 0 0:40 / /data rw - btrfs /fake/dev/sdb1 rw\n"
                                       "4 0 0:41 / /data2 rw - btrfs /dev/sdb1 rw\n");
    const std::vector<TMountEntry> mounts = ReadMountInfo((dir / "mountinfo").string());
    ASSERT_EQ(mounts.size(), 4u);
    const TMountEntry* byNumber = FindMount(mounts, "/fake/dev", "sda3", "8:3");
    ASSERT_NE(byNumber, nullptr);
    EXPECT_EQ(byNumber->MountPoint, "/");
    const TMountEntry* bySource = FindMount(mounts, "/fake/dev", "sdb1", "8:17");
    ASSERT_NE(bySource, nullptr);
    EXPECT_EQ(bySource->MountPoint, "/data");
    EXPECT_EQ(FindMount(mounts, "/fake/dev", "sdc1", ""), nullptr);
    EXPECT_TRUE(ReadMountInfo((dir / "absent").string()).empty());
}

} // namespace
} // namespace recovery
