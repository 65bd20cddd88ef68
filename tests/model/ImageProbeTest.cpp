// The auto answers of the image questions: a FAT, exFAT or NTFS boot sector in sector 0 means no table
// and its sector size; a table is taken only when its entries are plausible, also behind a boot loader's
// jump; a protective GPT entry may claim more than the disk, and a GPT header at byte 4096 means 4096.
#include "core/model/ImageProbe.h"

#include "tests/support/ExFATBuilder.h"
#include "tests/support/GPTBuilder.h"
#include "tests/support/ImageBuilder.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(ImageProbeTest, TheAutoRulesReadBootSectorsAndPlausibleTables) {
    std::vector<std::uint8_t> fat = FatBootSector(20000);
    fat.resize(2048, 0);
    TImageGuess guess = ProbeImage(fat, 20000 * 512);
    EXPECT_FALSE(guess.PartitionTable);
    EXPECT_EQ(guess.SectorSize, 512u);

    std::vector<std::uint8_t> mbr = TableSector({{0x80, 0x06, 2048, 10000}});
    mbr[0] = 0xEB; // a boot loader that starts with a jump is still a partitioned disk
    mbr[1] = 0x63;
    mbr.resize(2048, 0);
    guess = ProbeImage(mbr, 20000 * 512);
    EXPECT_TRUE(guess.PartitionTable);

    std::vector<std::uint8_t> beyond = TableSector({{0x00, 0x06, 2048, 100000}});
    beyond.resize(2048, 0);
    EXPECT_FALSE(ProbeImage(beyond, 20000 * 512).PartitionTable) << "an entry past the end";
    std::vector<std::uint8_t> status = TableSector({{0x12, 0x06, 2048, 100}});
    status.resize(2048, 0);
    EXPECT_FALSE(ProbeImage(status, 20000 * 512).PartitionTable) << "a status other than 0 or 0x80";
    EXPECT_FALSE(ProbeImage(std::vector<std::uint8_t>(2048, 0), 20000 * 512).PartitionTable);
}

TEST(ImageProbeTest, ExFATVolumesAndGPTDisksGetTheirSectorSize) {
    for (const std::uint32_t size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        TExFATBuilder builder(64, 0, size);
        std::vector<std::uint8_t> volume = builder.Build();
        volume.resize(8192);
        const TImageGuess guess = ProbeImage(volume, static_cast<std::int64_t>(builder.VolumeLength) * size);
        EXPECT_FALSE(guess.PartitionTable);
        EXPECT_EQ(guess.SectorSize, size);

        TGPTDisk disk;
        disk.SectorSize = size;
        disk.TotalSectors = 10000;
        const auto sectors = disk.Sectors();
        std::vector<std::uint8_t> first(8192, 0);
        for (const std::int64_t sector : {0, 1}) {
            const auto& bytes = sectors.at(sector);
            std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8192 - sector * size),
                        first.begin() + sector * size);
        }
        const TImageGuess gpt = ProbeImage(first, 10000 * static_cast<std::int64_t>(size));
        EXPECT_TRUE(gpt.PartitionTable);
        EXPECT_EQ(gpt.SectorSize, size);
    }
    // Above 2 TiB the protective entry holds 0xFFFFFFFF sectors, more than a small copy of the disk has.
    std::vector<std::uint8_t> protective = TableSector({{0, 0xEE, 1, 0xFFFFFFFF}});
    protective.resize(8192, 0);
    EXPECT_TRUE(ProbeImage(protective, 20000 * 512).PartitionTable);
    std::vector<std::uint8_t> outside = TableSector({{0, 0xEE, 30000, 10}});
    outside.resize(8192, 0);
    EXPECT_FALSE(ProbeImage(outside, 20000 * 512).PartitionTable) << "it must still start on the disk";
}

} // namespace
} // namespace recovery::test
