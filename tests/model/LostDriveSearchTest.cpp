// The quick lost-drive scan on sparse devices: a volume the table lists is not added twice, volumes at
// 2048 and one track after an extended boot record are found as lost drives, a corrected parameter
// block takes the room up to the device's end as its size, and the scan logs what it found.
#include "core/model/LostDriveSearch.h"

#include "core/fat/FATdrive.h"
#include "core/model/DriveList.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class LostDriveSearchTest : public ::testing::Test {
protected:
    LostDriveSearchTest() { Context.Interaction = &Port; }

    bool Logged(const std::string& Text) const {
        for (const std::string& line : Context.Log.Lines()) {
            if (line.find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    TDriveList List;
};

TEST_F(LostDriveSearchTest, LostVolumesAreFoundOnceBesideTheTablesOwn) {
    TSparseDevice device(100000);
    device.InfoFlags = InfoHasPartitionTable | InfoIsImageFile;
    device.Put(0, TableSector({{0, 0x06, 63, 1985}}));
    device.Put(63, FatBootSector(1985));
    device.Put(2048, FatBootSector(14000));
    // An extended boot record on a cylinder boundary, its logical drive one track on.
    device.Put(16065, TableSector({{0, 0x06, 63, 16002}}));
    device.Put(16128, FatBootSector(16002));
    List.DetectDrives(device);
    ASSERT_EQ(List.Count(), 1u);

    const TLostDriveScanReport report = FindLostDrivesQuick(List, device, 0, device.TotalSec - 1, nullptr);
    EXPECT_FALSE(report.Cancelled);
    EXPECT_EQ(report.DrivesFound, 2);
    ASSERT_EQ(List.Count(), 3u);
    EXPECT_EQ(List.Items(0)->PartOfs, 63);
    EXPECT_EQ(List.Items(0)->DriveFlags, DriveNormal) << "the table's volume stays as it was";
    struct TWant {
        std::int64_t PartOfs, PartSectors;
    };
    const TWant wants[] = {{2048, 14000}, {16128, 16002}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(wants[i].PartOfs);
        const TCustomDrive& drive = *List.Items(i + 1);
        EXPECT_EQ(drive.PartOfs, wants[i].PartOfs);
        EXPECT_EQ(drive.PosBootSec, wants[i].PartOfs);
        EXPECT_EQ(drive.PartSectors, wants[i].PartSectors);
        EXPECT_EQ(drive.DriveFlags, DriveLost);
        EXPECT_TRUE(drive.Name.ends_with(u" (lost)"));
    }
    EXPECT_TRUE(Logged("TDevice.FindLostDrivesQuick: EPBR found at sector 16065"));
    EXPECT_TRUE(Logged("TDevice.FindLostDrivesQuick: Boot sector found at sector 16128"));

    // A second scan adds nothing: every volume is known by now.
    EXPECT_EQ(FindLostDrivesQuick(List, device, 0, device.TotalSec - 1, nullptr).DrivesFound, 0);
    EXPECT_EQ(List.Count(), 3u);
    List.ClearLostDrives();
    EXPECT_EQ(List.Count(), 1u);
}

TEST_F(LostDriveSearchTest, ACorrectedParameterBlockReachesToTheDevicesEnd) {
    TSparseDevice device(60000);
    device.InfoFlags = InfoIsImageFile;
    std::vector<std::uint8_t> boot = FatBootSector(20000);
    boot[13] = 3; // sectors per cluster: no power of two, corrected in memory
    device.Put(30720, boot);
    FindLostDrivesQuick(List, device, 0, device.TotalSec - 1, nullptr);
    ASSERT_EQ(List.Count(), 1u);
    EXPECT_EQ(List.Items(0)->PartOfs, 30720);
    EXPECT_EQ(List.Items(0)->PartSectors, 60000 - 30720) << "not 0";
    // The volume itself was mounted with that room, so its clusters are there to read.
    const auto* fat = dynamic_cast<const TFATdrive*>(List.Items(0));
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->TotSec, 60000u - 30720u);
    EXPECT_GT(fat->CountOfClusters, 20000u);
    EXPECT_TRUE(Logged("BPB_SecPerClus corrected"));
}

TEST_F(LostDriveSearchTest, AnEmptyRangeFindsNothing) {
    TSparseDevice device(1000);
    device.Put(63, FatBootSector(500));
    const TLostDriveScanReport report = FindLostDrivesQuick(List, device, 500, 400, nullptr);
    EXPECT_TRUE(report.EmptyRange);
    EXPECT_EQ(List.Count(), 0u);
    EXPECT_TRUE(Logged("endsec<=startsec => error, exiting"));
}

} // namespace
} // namespace recovery::test
