// Drive detection on devices built sector by sector: primary and extended partitions, the 20-level and
// visited-sector bounds of extended chains, partitions without a boot sector, devices without a table,
// and the list operations that scans and sessions use.
#include "core/model/DriveList.h"

#include "core/diskio/SessionStream.h"
#include "core/fat/FATdrive.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class DriveListTest : public ::testing::Test {
protected:
    DriveListTest() { Context.Interaction = &Port; }

    // A FAT16 volume of Sectors sectors at Start.
    static void PutVolume(TSparseDevice& Device, std::int64_t Start, std::uint32_t Sectors) {
        Device.Put(Start, FatBootSector(Sectors));
    }

    std::vector<std::int64_t> Offsets() const {
        std::vector<std::int64_t> offsets;
        for (std::size_t i = 0; i < List.Count(); ++i) {
            offsets.push_back(List.Items(i)->PartOfs);
        }
        return offsets;
    }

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

TEST_F(DriveListTest, PrimaryVolumesComeBeforeTheExtendedChainsVolumes) {
    TSparseDevice device(300000);
    device.InfoFlags = 1;
    device.Put(0,
               TableSector({{0x80, 0x0C, 2048, 40000}, {0, 0x0F, 100000, 150000}, {0, 0x06, 60000, 20000}}));
    PutVolume(device, 2048, 40000);
    PutVolume(device, 60000, 20000);
    // The first EBR: a logical volume at +63 and the link to the next table at +50000.
    device.Put(100000, TableSector({{0, 0x06, 63, 20000}, {0, 0x05, 50000, 30000}}));
    PutVolume(device, 100063, 20000);
    device.Put(150000, TableSector({{0, 0x0E, 63, 20000}}));
    PutVolume(device, 150063, 20000);
    List.DetectDrives(device);
    EXPECT_EQ(Offsets(), (std::vector<std::int64_t>{2048, 60000, 100063, 150063}));
    const TCustomDrive* first = List.Items(0);
    EXPECT_EQ(first->PosBootSec, 2048);
    EXPECT_EQ(first->PartSectors, 40000);
    EXPECT_EQ(first->GetFileSystemName(), u"FAT16");
    EXPECT_EQ(first->Name, u"TESTVOL    ") << "the boot sector's label, spaces kept";
    EXPECT_EQ(List.Items(2)->PartSectors, 20000);
}

TEST_F(DriveListTest, PartitionsWithoutABootSectorAndForeignTypesAreNotMounted) {
    TSparseDevice device(100000);
    device.InfoFlags = 1;
    device.Put(
        0,
        TableSector(
            {{0, 0x06, 100, 1000}, {0, 0x1B, 2000, 20000}, {0, 0x83, 30000, 20000}, {0, 0x07, 60000, 1000}}));
    PutVolume(device, 2000, 20000);  // hidden FAT32 type: ignored although it holds a volume
    PutVolume(device, 30000, 20000); // a Linux type: ignored
    std::vector<std::uint8_t> foreign(512, 0x41);
    device.Put(60000, foreign);
    List.DetectDrives(device);
    EXPECT_EQ(List.Count(), 0u);
    EXPECT_TRUE(Logged("holds no FAT, exFAT or NTFS boot sector"));
}

TEST_F(DriveListTest, ExtendedChainsStopAtTwentyLevelsAndAtAVisitedTable) {
    TSparseDevice device(2000000);
    device.InfoFlags = 1;
    device.Put(0, TableSector({{0, 0x0F, 1000, 1900000}}));
    // 25 linked tables, each with a volume.
    for (std::int64_t level = 0; level < 25; ++level) {
        const std::int64_t table = 1000 + level * 30000;
        const std::vector<TPartEntry> entries = {
            {0, 0x06, static_cast<std::uint32_t>(table - 1000 + 63), 20000},
            {0, 0x05, static_cast<std::uint32_t>((level + 1) * 30000), 30000}};
        device.Put(table, TableSector({{0, 0x06, 63, 20000}, entries[1]}));
        PutVolume(device, table + 63, 20000);
    }
    List.DetectDrives(device);
    EXPECT_EQ(List.Count(), 20u) << "levels 1 to 20 hold a volume each";
    EXPECT_TRUE(Logged("reclevel > 20"));

    TSparseDevice looped(200000);
    looped.InfoFlags = 1;
    looped.Put(0, TableSector({{0, 0x0F, 1000, 100000}}));
    looped.Put(1000, TableSector({{0, 0x06, 63, 20000}, {0, 0x05, 0, 100000}})); // links to itself
    PutVolume(looped, 1063, 20000);
    TDriveList second;
    second.DetectDrives(looped);
    EXPECT_EQ(second.Count(), 1u);
    EXPECT_TRUE(Logged("was visited before"));
    EXPECT_LE(looped.ReadLog.size(), 6u);
}

TEST_F(DriveListTest, ADeviceWithoutATableIsOneVolumeOrNone) {
    TSparseDevice volume(20000);
    PutVolume(volume, 0, 20000);
    List.DetectDrives(volume);
    ASSERT_EQ(List.Count(), 1u);
    EXPECT_EQ(List.Items(0)->PartSectors, 20000);
    EXPECT_FALSE(volume.Listed);

    TSparseDevice zeros(20000);
    TDriveList none;
    none.DetectDrives(zeros);
    EXPECT_EQ(none.Count(), 0u) << "a zero sector is not mounted as FAT";
    EXPECT_TRUE(Logged("holds no FAT, exFAT or NTFS boot sector"));
}

TEST_F(DriveListTest, LostDrivesAreRemovedInOrderAndNamedLost) {
    TSparseDevice device(100000);
    for (const std::int64_t start : {0, 20000, 40000, 60000}) {
        PutVolume(device, start, 20000);
    }
    for (const std::int64_t start : {0, 20000, 40000, 60000}) {
        std::unique_ptr<TCustomDrive> drive = std::make_unique<TFATdrive>();
        if (start == 0 || start == 40000) {
            drive->Device = &device;
            drive->PosBootSec = drive->PartOfs = start;
            drive->PartSectors = 20000;
            ASSERT_TRUE(drive->MountDrive(true));
            List.Add(std::move(drive));
        } else {
            ASSERT_TRUE(List.AddVirtualDrive(device, drive, start, start, 0, true));
        }
    }
    EXPECT_TRUE(List.HasLostDrives());
    EXPECT_EQ(List.Items(1)->PartSectors, 20000) << "a lost drive takes its size from the boot sector";
    EXPECT_TRUE(List.Items(1)->Name.ends_with(u" (lost)"));
    EXPECT_TRUE(List.DriveExistsAt(&device, 40000));
    List.ClearLostDrives();
    EXPECT_EQ(Offsets(), (std::vector<std::int64_t>{0, 40000}));
    EXPECT_FALSE(List.HasLostDrives());
}

TEST_F(DriveListTest, TheDriveListAndDriveRecordsHaveTheirGoldenLayout) {
    TSparseDevice device(20000);
    PutVolume(device, 0, 20000);
    List.DetectDrives(device);
    ASSERT_EQ(List.Count(), 1u);
    TSessionWriter writer;
    List.SaveToStream(writer);
    const std::vector<std::uint8_t>& b = writer.Data();
    TSessionReader reader(b);
    EXPECT_EQ(reader.U32(), 0xAABB0001u);
    EXPECT_EQ(reader.U32(), 1u);
    const std::uint64_t drivePos = reader.U64();
    const std::uint64_t rootPos = reader.U64();
    EXPECT_EQ(drivePos, 24u) << "the record follows the index table";
    EXPECT_EQ(reader.U32(), 0xFFEE0002u);
    EXPECT_EQ(reader.String8(), "TFATDRIVE");
    EXPECT_EQ(reader.WideString(), u"TESTVOL    ");
    // The sparse test device stores itself as the abstract class: its record follows.
    EXPECT_EQ(reader.String8(), "TDEVICE");
    const std::size_t deviceAt = reader.Pos();
    ASSERT_TRUE(reader.Skip(TDevice::BaseRecordSize));
    EXPECT_EQ(b[deviceAt + 9], 0x20) << "TotalSec 20000 = 0x4E20";
    EXPECT_EQ(b[deviceAt + 10], 0x4E);
    EXPECT_EQ(reader.U32(), DriveNormal);
    EXPECT_EQ(reader.I64(), 0) << "PosBootSec";
    EXPECT_EQ(reader.I64(), 0) << "PartOfs";
    EXPECT_EQ(reader.I64(), 20000) << "PartSectors";
    const std::size_t bsAt = reader.Pos();
    ASSERT_TRUE(reader.Skip(TFATdrive::BootBytes));
    EXPECT_EQ(b[bsAt], 0xEB) << "the 90 boot-sector bytes";
    EXPECT_EQ(b[bsAt + 11], 0x00);
    EXPECT_EQ(b[bsAt + 12], 0x02);
    EXPECT_EQ(reader.Pos(), rootPos);
    EXPECT_EQ(reader.String8(), "ROOTITEM") << "no root has children: only the closing record";
    EXPECT_EQ(reader.I32(), 0);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_TRUE(reader.Ok());
}

TEST(DriveFlagWordsTest, WordsFollowTheBitOrder) {
    EXPECT_EQ(DriveFlagWords(0x3F),
              (std::vector<std::string>{"lost", "rebuilt", "scan", "normal", "session", "unusable"}));
    EXPECT_EQ(DriveFlagWords(0x18), (std::vector<std::string>{"normal", "session"}));
}

} // namespace
} // namespace recovery::test
