// The device list over the real Linux back-ends pointed at a fake system tree: which devices are
// listed, their names and numbers, and FindEqual finding a stored disk again under another number.
#include "core/diskio/DeviceList.h"

#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FakeSysfs.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class DeviceListTest : public ::testing::Test {
protected:
    void Detect() {
        Context.PDiskIO = CreatePDiskIO(Sys.Config());
        Context.LDiskIO = CreateLDiskIO(Sys.Config());
        List.DetectDevices();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < List.Count(); ++i) {
            names.push_back(ToUtf8(List.Items(i)->Name));
        }
        return names;
    }

    TProgramContext Context;
    TFakeSysfs Sys;
    TDeviceList List;
};

TEST_F(DeviceListTest, PartitionsComeFirstThenDisksNumberedPerType) {
    Sys.AddDisk("sda", TFakeDisk(2000));
    Sys.AddPartition("sda", "sda1", 1, 100, 1000);
    Sys.AddDisk("sdb", TFakeDisk(1000).Removable());
    Sys.AddDisk("sdc", TFakeDisk(4000));
    Detect();
    ASSERT_EQ(List.Count(), 4u) << ::testing::PrintToString(Names());
    const auto* partition = dynamic_cast<TLocalDevice*>(List.Items(0));
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->Driver, DriverLogical);
    EXPECT_EQ(partition->DriveInfo.StartingOffset, 100 * 512);
    EXPECT_EQ(partition->DriveInfo.PartitionLength, 1000 * 512);
    EXPECT_EQ(partition->TotalSec, 1000) << "no sector is taken off a volume";
    EXPECT_EQ(Names()[1], "fixed disk #1   (0.98 MB)") << "1000 KB is no longer below 1000 KB";
    EXPECT_EQ(Names()[2], "removable disk #1   (500.00 KB)");
    EXPECT_EQ(Names()[3], "fixed disk #2   (1.95 MB)");
    EXPECT_EQ(List.FirstLogical(), partition);
    EXPECT_EQ(List.NextLogical(partition), nullptr);
    for (std::size_t i = 1; i < 4; ++i) {
        const auto* disk = dynamic_cast<TLocalDevice*>(List.Items(i));
        EXPECT_EQ(disk->InfoFlags, InfoHasPartitionTable);
        EXPECT_FALSE(disk->AutoDetectDrives);
        EXPECT_EQ(disk->ReadAheadSecs, 2048u);
    }
}

TEST_F(DeviceListTest, SwitchedOffAccessListsNothingOfThatBackEnd) {
    Sys.AddDisk("sda", TFakeDisk(2000));
    Sys.AddPartition("sda", "sda1", 1, 100, 1000);
    Context.Options.LogDriveAccess = false;
    Context.Options.PhysDriveAccess.fill(false);
    Detect();
    EXPECT_EQ(List.Count(), 0u);
}

TEST_F(DeviceListTest, FindEqualMatchesAStoredDiskUnderAnotherNumber) {
    Sys.AddDisk("sda", TFakeDisk(3000));
    Sys.AddDisk("sdb", TFakeDisk(5000));
    Sys.AddPartition("sdb", "sdb1", 1, 2048, 2000);
    Detect();
    // The stored record of this run's sdb and sdb1 ...
    const TDevice* sdb = nullptr;
    const TDevice* sdb1 = nullptr;
    for (std::size_t i = 0; i < List.Count(); ++i) {
        const auto* local = dynamic_cast<TLocalDevice*>(List.Items(i));
        if (local->NodePath.ends_with("/sdb")) {
            sdb = local;
        }
        if (local->NodePath.ends_with("/sdb1")) {
            sdb1 = local;
        }
    }
    ASSERT_NE(sdb, nullptr);
    ASSERT_NE(sdb1, nullptr);
    TSessionWriter disk;
    sdb->SaveToStream(disk);
    TSessionWriter partition;
    sdb1->SaveToStream(partition);

    // ... found again in a later run where sda is gone and sdb became disk 128.
    TFakeSysfs later;
    later.AddDisk("sdb", TFakeDisk(5000));
    later.AddPartition("sdb", "sdb1", 1, 2048, 2000);
    Sys = std::move(later);
    TDeviceList next;
    Context.PDiskIO = CreatePDiskIO(Sys.Config());
    Context.LDiskIO = CreateLDiskIO(Sys.Config());
    next.DetectDevices();
    for (const auto* stored : {&disk, &partition}) {
        TLocalDevice loaded;
        TSessionReader reader(stored->Data());
        std::string fault;
        ASSERT_TRUE(loaded.LoadFromStream(reader, fault)) << fault;
        TDevice* found = next.FindEqual(loaded);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(dynamic_cast<TLocalDevice*>(found)->Driver, loaded.Driver);
        EXPECT_EQ(found->TotalSec, loaded.TotalSec);
    }

    TLocalDevice other;
    TSessionReader reader(disk.Data());
    std::string fault;
    ASSERT_TRUE(other.LoadFromStream(reader, fault));
    other.TotalSec = 4999;
    EXPECT_EQ(next.FindEqual(other), nullptr) << "a disk of another size is another disk";
}

TEST(DeviceSizeTextTest, SizesFollowTheKilobyteMegabyteGigabyteSteps) {
    EXPECT_EQ(ToUtf8(DeviceSizeText(2880, 512)), "   (1.41 MB)");
    EXPECT_EQ(ToUtf8(DeviceSizeText(1000, 512)), "   (500.00 KB)");
    EXPECT_EQ(ToUtf8(DeviceSizeText(80026361856 / 512, 512)), "   (74.53 GB)");
}

} // namespace
} // namespace recovery::test
