// The auto answers of the image questions: a FAT or NTFS boot sector in sector 0 means no table and its
// sector size; a table is taken only when its entries are plausible, also behind a boot loader's jump.
#include "core/model/ImageProbe.h"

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

} // namespace
} // namespace recovery::test
