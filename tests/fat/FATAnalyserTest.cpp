// The FAT analyser over the sectors of the lost-drive disk (its boot sectors intact, so they are the
// oracle): each volume's FAT is found at its first sector with its copy and size, and a drive without
// boot sector is made that starts one sector before the FAT and reads the volume's root; an analyser
// that sees no root makes its drive when it stops.
#include "core/fat/FATAnalyser.h"

#include "core/diskio/ByteReader.h"
#include "core/diskio/FullScan.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/LostDriveFixtures.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class FATAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path disk = LostDriveDisk();
        if (disk.empty()) {
            GTEST_SKIP() << "sfdisk, mkfs.fat, mtools and mkntfs are needed for the fixture disk";
        }
        Bytes = ReadBytes(disk);
        ASSERT_EQ(Bytes.size(), static_cast<std::size_t>(LostDiskSectors * 512));
    }

    // A boot sector field of the volume at Start.
    std::uint32_t Field16(std::int64_t Start, std::size_t At) const {
        TByteReader reader(
            std::span<const std::uint8_t>(Bytes).subspan(static_cast<std::size_t>(Start * 512), 512));
        return reader.U16At(At);
    }
    std::uint32_t Field32(std::int64_t Start, std::size_t At) const {
        TByteReader reader(
            std::span<const std::uint8_t>(Bytes).subspan(static_cast<std::size_t>(Start * 512), 512));
        return reader.U32At(At);
    }

    TProgramContext Context;
    std::vector<std::uint8_t> Bytes;
};

TEST_F(FATAnalyserTest, EachFATIsFoundWithItsCopyAndADriveStartsBeforeIt) {
    TFaultyDevice device(Bytes, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    std::vector<TFATAnalyser::TLostFAT> fats;
    class TKeep final : public TLostDriveAnalyser {
    public:
        TKeep(TFATAnalyser& Inner, std::vector<TFATAnalyser::TLostFAT>& Out) : Inner(Inner), Out(Out) {}
        const char* AnalyserName() const override { return Inner.AnalyserName(); }
        std::uint32_t AnalyseSecStart(TDevice& Device) override { return Inner.AnalyseSecStart(Device); }
        void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override {
            Inner.AnalyseSec(Device, Sector, Data);
        }
        void AnalyseSecStop(IProgress* Progress) override {
            Out = Inner.LostFATs(); // what was found, before the stop frees it
            Inner.AnalyseSecStop(Progress);
        }

    private:
        TFATAnalyser& Inner;
        std::vector<TFATAnalyser::TLostFAT>& Out;
    } keep(analyser, fats);
    // The FAT volumes only: the NTFS volume holds no FAT.
    FindLostDrives(device, 0, LostNTFSStart - 1, {&keep}, nullptr);

    ASSERT_EQ(fats.size(), 2u);
    struct TWant {
        std::int64_t Start;
        std::uint8_t Type;
        std::uint32_t FATSize;
    };
    const TWant wants[] = {{LostFAT16Start, FAT16, Field16(LostFAT16Start, 22)},
                           {LostFAT32Start, FAT32, Field32(LostFAT32Start, 36)}};
    ASSERT_EQ(drives.Count(), 2u);
    EXPECT_EQ(analyser.DrivesAdded, 2);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(static_cast<int>(wants[i].Type));
        const std::int64_t fatStart = wants[i].Start + Field16(wants[i].Start, 14);
        EXPECT_EQ(fats[i].FATStart, fatStart);
        EXPECT_EQ(fats[i].NumberOfFATsFound, 2u);
        EXPECT_EQ(fats[i].OneFATSecSize, wants[i].FATSize);
        EXPECT_EQ(fats[i].FATEnd, fatStart + wants[i].FATSize - 1);
        EXPECT_EQ(fats[i].FATType, wants[i].Type);

        auto* drive = dynamic_cast<TFATdrive*>(drives.Items(i));
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->PartOfs, fatStart - 1);
        EXPECT_EQ(drive->DriveFlags, DriveRebuilt);
        EXPECT_EQ(drive->FATtype, wants[i].Type);
        EXPECT_EQ(drive->BPB.SecPerClus, Bytes[static_cast<std::size_t>(wants[i].Start * 512 + 13)]);
        // The data area lands where it was: the rebuilt volume's first data sector on the device is
        // the original one.
        const std::int64_t originalData = wants[i].Start + Field16(wants[i].Start, 14) +
                                          2 * static_cast<std::int64_t>(wants[i].FATSize) +
                                          (Field16(wants[i].Start, 17) * 32 + 511) / 512;
        EXPECT_EQ(drive->PartOfs + drive->FirstDataSector, originalData);
        EXPECT_NE(drive->Name.find(u"FAT (without BootSec)"), std::u16string::npos);
    }
}

TEST_F(FATAnalyserTest, APendingFATWithoutALabelledRootBecomesADriveAtTheStop) {
    // Only the FAT16 volume's FATs and the first sector of its root, whose label record is gone.
    std::vector<std::uint8_t> bytes = Bytes;
    const std::int64_t fatStart = LostFAT16Start + Field16(LostFAT16Start, 14);
    const std::int64_t root = fatStart + 2 * static_cast<std::int64_t>(Field16(LostFAT16Start, 22));
    bytes[static_cast<std::size_t>(root * 512)] = 0xE5; // the label record deleted
    TFaultyDevice device(bytes, 512);
    TDriveList drives;
    TFATAnalyser analyser(&drives);
    FindLostDrives(device, fatStart - 1, root + 31, {&analyser}, nullptr);
    ASSERT_EQ(drives.Count(), 1u) << "made when the analyser stopped";
    EXPECT_EQ(drives.Items(0)->PartOfs, fatStart - 1);
    EXPECT_EQ(analyser.DrivesAdded, 1);
}

} // namespace
} // namespace recovery::test
