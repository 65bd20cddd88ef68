// The FAT evidence of the lost-drive search: FAT starts of each type and media value, the type the
// entries fit (also on the first FAT sectors mkfs.fat and mtools wrote), the cluster size guesses by
// device size, the parameter block of a rebuilt volume, which the FAT volume then mounts, the mark that
// keeps a rebuilt volume's data start, and the pairing of sub-directories into data areas.
#include "core/fat/LostFAT.h"

#include "core/diskio/ByteReader.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATdrive.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/LostDriveFixtures.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

using fat::DetectFATType;
using fat::FATStartType;

void Put32(std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
    for (std::size_t i = 0; i < 4; ++i) {
        B[At + i] = static_cast<std::uint8_t>(V >> (8 * i));
    }
}
void Put16(std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
    B[At] = static_cast<std::uint8_t>(V);
    B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
void Put12(std::vector<std::uint8_t>& B, std::size_t Index, std::uint32_t V) {
    const std::size_t at = Index + Index / 2;
    if (Index % 2 == 0) {
        B[at] = static_cast<std::uint8_t>(V);
        B[at + 1] = static_cast<std::uint8_t>((B[at + 1] & 0xF0) | ((V >> 8) & 0x0F));
    } else {
        B[at] = static_cast<std::uint8_t>((B[at] & 0x0F) | ((V << 4) & 0xF0));
        B[at + 1] = static_cast<std::uint8_t>(V >> 4);
    }
}

// The first sector of a FAT of Type with media Media and a chain 3 -> 4 -> ... of Chained entries.
std::vector<std::uint8_t> FATSector(std::uint8_t Type, std::uint8_t Media, std::uint32_t Chained) {
    std::vector<std::uint8_t> sector(512, 0);
    for (std::uint32_t i = 0; i < Chained + 2; ++i) {
        const std::uint32_t value = i == 0 ? 0 : (i == 1 ? 0xFFFFFFFF : i + 1);
        if (Type == FAT32) {
            Put32(sector, 4 * i, i == 0 ? 0x0FFFFF00u + Media : (value & 0x0FFFFFFF));
        } else if (Type == FAT16) {
            Put16(sector, 2 * i, i == 0 ? 0xFF00u + Media : (value & 0xFFFF));
        } else {
            Put12(sector, i, i == 0 ? 0xF00u + Media : (value & 0xFFF));
        }
    }
    return sector;
}

TEST(LostFATTest, FATStartsAreKnownByTheirMediaEntry) {
    for (const std::uint8_t media : fat::MediaValues) {
        SCOPED_TRACE(media);
        EXPECT_EQ(FATStartType(FATSector(FAT32, media, 40)), FAT32);
        // FAT16 and FAT12 starts, whose second entry is all ones, pass the FAT32 test as well: the
        // entries that follow tell the types apart (DetectFATType).
        EXPECT_TRUE(fat::IsFATStartOfType(FATSector(FAT16, media, 40), FAT16));
        EXPECT_NE(FATStartType(FATSector(FAT16, media, 40)), FATTypeNone);
        EXPECT_TRUE(fat::IsFATStartOfType(FATSector(FAT12, media, 40), FAT12));
    }
    std::vector<std::uint8_t> foreign = FATSector(FAT16, 0xF8, 40);
    foreign[0] = 0x34; // no media value's bits
    foreign[1] = 0x12;
    EXPECT_EQ(FATStartType(foreign), FATTypeNone);
    EXPECT_EQ(FATStartType(std::vector<std::uint8_t>(512, 0)), FATTypeNone);
    EXPECT_EQ(FATStartType(std::vector<std::uint8_t>(1, 0xF8)), FATTypeNone) << "a short buffer";
}

TEST(LostFATTest, TheTypeIsTheOneUnderWhichMoreThan32EntriesChain) {
    struct TCase {
        const char* Name;
        std::uint8_t Type;
        std::uint32_t Chained;
        std::optional<std::uint8_t> Want;
    };
    const TCase cases[] = {
        {"FAT32 with 40 chained entries", FAT32, 40, FAT32},
        {"FAT16 with 40", FAT16, 40, FAT16},
        {"FAT12 with 40", FAT12, 40, FAT12},
        {"FAT32 with 33 (32 pairs)", FAT32, 33, std::nullopt},
        {"FAT32 with 34 (33 pairs)", FAT32, 34, FAT32},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<fat::TFATTypeGuess> guess = DetectFATType(FATSector(c.Type, 0xF8, c.Chained));
        ASSERT_EQ(guess.has_value(), c.Want.has_value());
        if (guess) {
            EXPECT_EQ(guess->Type, *c.Want);
            EXPECT_TRUE(guess->Start);
            EXPECT_EQ(guess->MaxValue, c.Chained + 2) << "the last cluster named, not the end mark";
        }
    }
    // A chain in the middle of a FAT: no start, the type still found.
    std::vector<std::uint8_t> middle(512, 0);
    for (std::uint32_t i = 0; i < 128; ++i) {
        Put32(middle, 4 * i, 5000 + i + 1);
    }
    const std::optional<fat::TFATTypeGuess> guess = DetectFATType(middle);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->Type, FAT32);
    EXPECT_FALSE(guess->Start);
    EXPECT_FALSE(DetectFATType(std::vector<std::uint8_t>(512, 0x41))) << "text does not chain";
}

TEST(LostFATTest, TheFirstFATSectorsOfRealVolumesAreRecognised) {
    const std::filesystem::path disk = LostDriveDisk();
    if (disk.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools and mkntfs are needed for the fixture disk";
    }
    const std::vector<std::uint8_t> bytes = ReadBytes(disk);
    for (const auto& [start, type] : {std::pair{LostFAT16Start, FAT16}, std::pair{LostFAT32Start, FAT32}}) {
        SCOPED_TRACE(start);
        std::span<const std::uint8_t> boot(bytes.data() + start * 512, 512);
        const std::int64_t reserved = TByteReader(boot).U16At(14);
        std::span<const std::uint8_t> first(bytes.data() + (start + reserved) * 512, 512);
        EXPECT_TRUE(fat::IsFATStartOfType(first, type));
        const std::optional<fat::TFATTypeGuess> guess = DetectFATType(first);
        ASSERT_TRUE(guess);
        EXPECT_EQ(guess->Type, type);
        EXPECT_TRUE(guess->Start);
        // The boot sector itself and the data area are no FAT start.
        EXPECT_EQ(FATStartType(boot), FATTypeNone);
    }
}

TEST(LostFATTest, ClusterSizeGuessesFollowTheDeviceSize) {
    struct TCase {
        std::uint8_t Type;
        std::int64_t TotalSec;
        std::uint16_t Want;
    };
    const TCase cases[] = {
        {FAT12, 360, 2},       {FAT12, 353, 2},         {FAT12, 367, 2},        {FAT12, 352, 1},
        {FAT12, 368, 1},       {FAT12, 2880, 1},        {FAT12, 1474, 2},       {FAT12, 614, 1},
        {FAT12, 737, 1},       {FAT12, 180, 2},         {FAT16, 65535, 1},      {FAT16, 65536, 2},
        {FAT16, 131072, 4},    {FAT16, 262144, 8},      {FAT16, 524288, 16},    {FAT16, 4194304, 128},
        {FAT16, 8388608, 256}, {FAT16, 16777216, 2048}, {FAT16, 33554432, 0},   {FAT32, 131071, 1},
        {FAT32, 131072, 2},    {FAT32, 262144, 4},      {FAT32, 524288, 8},     {FAT32, 16777216, 16},
        {FAT32, 33554432, 32}, {FAT32, 67108864, 0},    {FATTypeNone, 1000, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.TotalSec));
        EXPECT_EQ(fat::GuessSecPerClus(c.Type, c.TotalSec), c.Want);
    }
    EXPECT_EQ(fat::TableSecPerClus(FAT16, 8000), 1) << "a row of 0 gives 1";
    EXPECT_EQ(fat::TableSecPerClus(FAT16, 100000), 4);
    EXPECT_EQ(fat::TableSecPerClus(FAT32, 500000), 1);
    EXPECT_EQ(fat::TableSecPerClus(FAT32, 1000000), 8);
    EXPECT_EQ(fat::TableSecPerClus(FAT32, std::int64_t{1} << 40), 1) << "beyond every row";
    EXPECT_EQ(fat::TableSecPerClus(FAT12, 2880), 1);
}

TEST(LostFATTest, ARebuiltParameterBlockMountsWithItsGeometry) {
    fat::TRebuiltFAT volume;
    volume.Clusters = 70000;
    volume.NumFATs = 2;
    volume.FATSectors = 547;
    volume.RootClus = 2;
    volume.SecPerClus = 1;
    volume.Type = FAT32;
    const std::array<std::uint8_t, 90> boot = fat::BuildBootSector(volume);
    TByteReader reader(boot);
    EXPECT_EQ(reader.U16At(11), 512);
    EXPECT_EQ(reader.U8At(13), 1);
    EXPECT_EQ(reader.U16At(14), 1);
    EXPECT_EQ(reader.U8At(16), 2);
    EXPECT_EQ(reader.U8At(21), 0xF8);
    EXPECT_EQ(reader.U32At(36), 547u);
    EXPECT_EQ(reader.U32At(44), 2u);
    EXPECT_EQ(reader.U16At(19), 0);
    EXPECT_EQ(reader.U32At(32), 70000u + 2 * 547 + 1);

    // The FAT volume takes it as it is: data after the reserved sector and both FATs.
    TProgramContext context;
    TFaultyDevice device(80000);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = 80000;
    std::array<std::uint8_t, 90> copy = boot;
    drive.CalcDriveInfo(copy, true);
    EXPECT_EQ(drive.FATtype, FAT32);
    EXPECT_EQ(drive.FirstDataSector, 1u + 2 * 547);
    EXPECT_EQ(drive.CountOfClusters, 70000u);

    fat::TRebuiltFAT floppy;
    floppy.Clusters = 2847;
    floppy.NumFATs = 2;
    floppy.FATSectors = 9;
    floppy.RootEntCnt = 224;
    floppy.SecPerClus = 1;
    floppy.Type = FAT12;
    floppy.Floppy = true;
    const std::array<std::uint8_t, 90> small = fat::BuildBootSector(floppy);
    TByteReader smallReader(small);
    EXPECT_EQ(smallReader.U8At(21), 0xF0);
    EXPECT_EQ(smallReader.U16At(17), 224);
    EXPECT_EQ(smallReader.U16At(22), 9);
    EXPECT_EQ(smallReader.U16At(19), 2847 + 14 + 18 + 1) << "the root's 14 sectors counted";
    EXPECT_EQ(smallReader.U32At(32), 0u);

    // Values beyond the fields are clamped, never wrapped.
    fat::TRebuiltFAT huge;
    huge.Clusters = std::int64_t{1} << 40;
    huge.NumFATs = 2;
    huge.FATSectors = std::int64_t{1} << 35;
    huge.SecPerClus = 64;
    huge.Type = FAT16;
    const std::array<std::uint8_t, 90> clamped = fat::BuildBootSector(huge);
    TByteReader clampedReader(clamped);
    EXPECT_EQ(clampedReader.U16At(22), 0xFFFF);
    EXPECT_EQ(clampedReader.U32At(32), 0x7FFFFFFFu);
}

TEST(LostFATTest, SubDirectoriesPairOnTheDataAreaTheyShare) {
    using fat::TDirPosition;
    struct TCase {
        const char* Name;
        std::vector<TDirPosition> Dirs;
        std::uint32_t SecPerClus; // of the first directory, 0: no partner
        std::int64_t DataStart;
        std::size_t Partner;
    };
    const TCase cases[] = {
        {"8 sectors per cluster", {{10, 1000}, {20, 1080}}, 8, 936, 1},
        {"a quotient of 3 is no cluster size", {{10, 1000}, {20, 1030}}, 0, 0, 0},
        {"a quotient that is not whole does not pair", {{10, 1000}, {12, 1017}}, 0, 0, 0},
        {"the same cluster twice is no pair", {{10, 1000}, {10, 1080}}, 0, 0, 0},
        {"64 sectors per cluster", {{3, 5000}, {5, 5128}}, 64, 4936, 1},
        {"a data start at sector 0 or before is none", {{20, 100}, {21, 108}}, 0, 0, 0},
        {"a data start beyond the device is none", {{2, 9000}, {3, 9001}}, 0, 0, 0},
        {"the first partner in the list decides", {{10, 1000}, {30, 1040}, {20, 1080}}, 2, 984, 1},
        {"a cluster number below 2 names no data", {{1, 1000}, {20, 1076}}, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<fat::TDataArea> areas = fat::PairSubDirs(c.Dirs, 8000);
        ASSERT_EQ(areas.size(), c.Dirs.size());
        EXPECT_EQ(areas[0].SecPerClus, c.SecPerClus);
        if (c.SecPerClus != 0) {
            EXPECT_EQ(areas[0].DataStart, c.DataStart);
            EXPECT_EQ(areas[0].Partner, c.Partner);
        }
    }
    // Partners are found both ways, and every directory of a volume with many of them finds one.
    std::vector<TDirPosition> many;
    for (std::uint32_t cluster = 2; cluster < 20002; ++cluster) {
        many.push_back({cluster, 2000 + static_cast<std::int64_t>(cluster - 2) * 4});
    }
    const std::vector<fat::TDataArea> areas = fat::PairSubDirs(many, 200000);
    EXPECT_TRUE(std::all_of(areas.begin(), areas.end(), [](const fat::TDataArea& Area) {
        return Area.SecPerClus == 4 && Area.DataStart == 2000;
    }));
    EXPECT_EQ(areas.back().Partner, 0u);
}

TEST(LostFATTest, TheRebuiltMarkKeepsTheDataStartInTheOEMNameBytes) {
    std::array<std::uint8_t, 90> boot = fat::BuildBootSector({});
    EXPECT_FALSE(fat::GetRebuiltMark(boot)) << "an ordinary parameter block has none";
    for (const fat::TRebuiltMark& mark :
         {fat::TRebuiltMark{1, FATTypeNone, true}, fat::TRebuiltMark{0x12345678, FAT16, false},
          fat::TRebuiltMark{0xFFFFFFFF, FAT32, true}}) {
        SCOPED_TRACE(mark.FirstDataSector);
        fat::PutRebuiltMark(boot, mark);
        const std::optional<fat::TRebuiltMark> read = fat::GetRebuiltMark(boot);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->FirstDataSector, mark.FirstDataSector);
        EXPECT_EQ(read->Type, mark.Type);
        EXPECT_EQ(read->NoFAT, mark.NoFAT);
        EXPECT_EQ(TFATBootParams::Parse(boot).BytesPSec, 512) << "the parameter block stays as it was";
    }
    // A volume's own OEM name is no mark.
    const char* oem = "MSDOS5.0";
    std::copy(oem, oem + 8, boot.begin() + 3);
    EXPECT_FALSE(fat::GetRebuiltMark(boot));
}

} // namespace
} // namespace recovery::test
