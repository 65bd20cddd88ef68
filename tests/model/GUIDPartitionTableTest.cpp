// GUID partition tables built in memory: every header check by a table of one-field changes, the
// fallback from a damaged primary to the backup and from both to the MBR's own entries, the entry
// rules (unused, outside the usable range, clamped, listed twice, overlapping), and the drive list
// mounting the used entries with their type and name on 512- and 4096-byte-sector disks.
#include "core/model/GUIDPartitionTable.h"

#include "core/diskio/ByteReader.h"
#include "core/model/DriveList.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/GPTBuilder.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <tuple>

namespace recovery::test {
namespace {

class GPTTest : public ::testing::Test {
protected:
    GPTTest() { Context.Interaction = &Port; }

    static void PutAll(TSparseDevice& Device,
                       const std::map<std::int64_t, std::vector<std::uint8_t>>& Sectors) {
        for (const auto& [sector, bytes] : Sectors) {
            Device.Put(sector, bytes);
        }
    }

    // A FAT16 volume of Sectors sectors in the device's sector size.
    static std::vector<std::uint8_t> Volume(std::uint32_t Sectors, std::uint16_t SectorSize) {
        std::vector<std::uint8_t> boot = FatBootSector(Sectors, 8);
        PutLE16(boot, 11, SectorSize);
        return boot;
    }

    // Whether a log line from line From on holds Text.
    bool Logged(const std::string& Text, std::size_t From = 0) const {
        const auto& lines = Context.Log.Lines();
        for (std::size_t i = From; i < lines.size(); ++i) {
            if (lines[i].find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
};

TEST_F(GPTTest, CrcAndGuidTextFollowTheirStandards) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
    TGuid guid{};
    std::copy(GPTBasicData.begin(), GPTBasicData.end(), guid.begin());
    EXPECT_EQ(GuidText(guid), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    EXPECT_EQ(GPTTypeName(guid), "Basic data");
    std::copy(GPTEFISystem.begin(), GPTEFISystem.end(), guid.begin());
    EXPECT_EQ(GPTTypeName(guid), "EFI System");
    guid[15] ^= 1;
    EXPECT_EQ(GPTTypeName(guid), "C12A7328-F81F-11D2-BA4B-00A0C93EC93A") << "an unknown type shows its GUID";
}

TEST_F(GPTTest, EachHeaderCheckRefusesItsField) {
    TGPTDisk disk;
    disk.TotalSectors = 4096;
    const std::vector<std::uint8_t> good = disk.Sectors().at(1);
    ASSERT_TRUE(ParseGPTHeader(good, 1, disk.TotalSectors, 512).Ok());
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Change;
        bool Reseal;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"signature", [](auto& h) { h[0] = 'e'; }, true, "no header signature"},
        {"revision 2", [](auto& h) { PutLE32(h, 8, 0x00020000); }, true, "revision"},
        {"header size 91", [](auto& h) { PutLE32(h, 12, 91); }, true, "header size"},
        {"header size 513", [](auto& h) { PutLE32(h, 12, 513); }, true, "header size"},
        {"header CRC", [](auto& h) { h[60] ^= 1; }, false, "header CRC32"},
        {"own LBA", [](auto& h) { PutLE64(h, 24, 2); }, true, "as its own"},
        {"usable range reversed", [](auto& h) { PutLE64(h, 40, 5000); }, true, "usable range"},
        {"usable range off the disk",
         [](auto& h) {
             PutLE64(h, 40, 4096);
             PutLE64(h, 48, 5000);
         },
         true, "usable range"},
        {"first usable on the header", [](auto& h) { PutLE64(h, 40, 1); }, true, "usable range"},
        {"entry size 0", [](auto& h) { PutLE32(h, 84, 0); }, true, "entry size"},
        {"entry size 200", [](auto& h) { PutLE32(h, 84, 200); }, true, "entry size"},
        {"array of 2 MiB", [](auto& h) { PutLE32(h, 80, 16384); }, true, "larger than 1 MiB"},
        {"array off the disk", [](auto& h) { PutLE64(h, 72, 4090); }, true, "outside the device"},
        {"array in the usable range", [](auto& h) { PutLE64(h, 72, 100); }, true, "overlaps the usable"},
        {"array over its header", [](auto& h) { PutLE64(h, 72, 1); }, true, "outside the device"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> header = good;
        c.Change(header);
        if (c.Reseal) {
            SealGPTHeader(header);
        }
        const Result<TGPTHeader> parsed = ParseGPTHeader(header, 1, disk.TotalSectors, 512);
        ASSERT_FALSE(parsed.Ok());
        EXPECT_NE(parsed.Error().Message.find(c.Reason), std::string::npos) << parsed.Error().Message;
    }
    EXPECT_FALSE(ParseGPTHeader(std::span(good.data(), 100), 1, disk.TotalSectors, 512).Ok())
        << "a buffer shorter than a sector";
}

class GPTSectorSizeTest : public GPTTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(GPTSectorSizeTest, UsedEntriesMountWithTheirTypeAndName) {
    const std::uint16_t size = GetParam();
    TGPTDisk disk;
    disk.SectorSize = size;
    disk.TotalSectors = 60000;
    disk.Entries = {{GPTEFISystem, 40, 4039, u"EFI system partition"},
                    {}, // unused
                    {GPTLinuxFilesystem, 5000, 9999, u"linux"},
                    {GPTBasicData, 20000, 29999, u"Daten \u00DC"}};
    TSparseDevice device(disk.TotalSectors, size);
    device.InfoFlags = InfoHasPartitionTable;
    PutAll(device, disk.Sectors());
    device.Put(40, Volume(4000, size));
    std::vector<std::uint8_t> unlabelled = Volume(10000, size);
    std::fill_n(unlabelled.begin() + 43, 11, std::uint8_t{0}); // no label in the boot sector
    device.Put(20000, unlabelled);
    TDriveList list;
    list.DetectDrives(device);
    ASSERT_EQ(list.Count(), 2u) << "the Linux entry holds no volume";
    EXPECT_EQ(list.Items(0)->PartOfs, 40);
    EXPECT_EQ(list.Items(0)->PartSectors, 4000);
    EXPECT_EQ(list.Items(0)->PartType, "EFI System");
    EXPECT_EQ(list.Items(0)->PartName, u"EFI system partition");
    EXPECT_EQ(list.Items(0)->Name, u"TESTVOL    ");
    EXPECT_EQ(list.Items(1)->PartOfs, 20000);
    EXPECT_EQ(list.Items(1)->PartSectors, 10000);
    EXPECT_EQ(list.Items(1)->PartType, "Basic data");
    EXPECT_EQ(list.Items(1)->Name, u"Daten \u00DC") << "an unlabelled volume shows its partition's name";
    EXPECT_TRUE(Logged("GPT of sparse disk with 3 used entries (primary header)"));
    EXPECT_TRUE(Logged("holds no FAT, exFAT or NTFS boot sector"));
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, GPTSectorSizeTest, ::testing::Values(512, 4096));

TEST_F(GPTTest, ADamagedPrimaryFallsBackToTheBackupAndBothDamagedToTheMBR) {
    TGPTDisk disk;
    disk.TotalSectors = 40000;
    disk.Entries = {{GPTBasicData, 2048, 12047, u"one"}};
    struct TCase {
        const char* Name;
        std::function<void(std::map<std::int64_t, std::vector<std::uint8_t>>&)> Damage;
        const char* Reason;
        bool Backup;
    };
    const std::int64_t backupArray = disk.BackupArrayLBA();
    const std::vector<TCase> cases = {
        {"primary header CRC", [](auto& s) { s[1][40] ^= 1; }, "header CRC32", true},
        {"primary array CRC", [](auto& s) { s[2][60] ^= 1; }, "entry array CRC32", true},
        {"primary signature", [](auto& s) { s[1][3] = 0; }, "no header signature", true},
        {"both headers",
         [&](auto& s) {
             s[1][40] ^= 1;
             s[disk.BackupHeaderLBA()][40] ^= 1;
         },
         "header CRC32", false},
        {"both arrays",
         [&](auto& s) {
             s[2][60] ^= 1;
             s[backupArray][60] ^= 1;
         },
         "entry array CRC32", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::size_t from = Context.Log.Lines().size();
        auto sectors = disk.Sectors();
        c.Damage(sectors);
        // A hybrid MBR: beside the protective entry, the volume mirrored at another start.
        sectors[0] = TableSector({{0, 0xEE, 1, 2047}, {0, 0x06, 20000, 10000}});
        TSparseDevice device(disk.TotalSectors);
        device.InfoFlags = InfoHasPartitionTable;
        PutAll(device, sectors);
        device.Put(2048, FatBootSector(10000, 8));
        device.Put(20000, FatBootSector(10000, 8));
        TDriveList list;
        list.DetectDrives(device);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_TRUE(Logged(c.Reason, from));
        if (c.Backup) {
            EXPECT_EQ(list.Items(0)->PartOfs, 2048);
            EXPECT_EQ(list.Items(0)->PartName, u"one");
            EXPECT_TRUE(Logged("backup GPT of sparse disk used", from));
        } else {
            EXPECT_EQ(list.Items(0)->PartOfs, 20000) << "the MBR's own entry";
            EXPECT_EQ(list.Items(0)->PartType, "0x06");
            EXPECT_TRUE(Logged("the MBR's own entries stand", from));
        }
    }
}

TEST_F(GPTTest, EntriesOutsideTheUsableRangeTwiceOrOverlappingAreHandled) {
    TGPTDisk disk;
    disk.TotalSectors = 50000;
    const std::uint64_t lastUsable = disk.LastUsable();
    disk.Entries = {{GPTBasicData, 2048, 12047, u"a"},
                    {GPTBasicData, 12048, 11000, u"reversed"},
                    {GPTBasicData, 10, 5000, u"before the usable range"},
                    {GPTBasicData, 2048, 3000, u"twice"},
                    {GPTBasicData, 10000, 19999, u"overlaps"},
                    {GPTBasicData, 40000, lastUsable + 500, u"too long"}};
    TSparseDevice device(disk.TotalSectors);
    device.InfoFlags = InfoHasPartitionTable;
    PutAll(device, disk.Sectors());
    for (const std::int64_t start : {2048, 10000, 40000}) {
        device.Put(start, FatBootSector(8000, 8));
    }
    const Result<TGPTTable> table = ReadGPT(device);
    ASSERT_TRUE(table.Ok()) << table.Error().Message;
    const auto& parts = table.Value().Partitions;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].Name, u"a");
    EXPECT_EQ(parts[1].Name, u"overlaps");
    EXPECT_EQ(parts[2].LastLBA, static_cast<std::int64_t>(lastUsable)) << "clamped to the usable range";
    EXPECT_TRUE(Logged("GPT entry 1 (12048-11000) lies outside the usable range"));
    EXPECT_TRUE(Logged("GPT entry 2 (10-5000) lies outside the usable range"));
    EXPECT_TRUE(Logged("starts at 2048 like an earlier one, skipped"));
    EXPECT_TRUE(Logged("overlaps the partition at 2048-12047, both kept"));
    EXPECT_TRUE(Logged("clamped to"));
    TDriveList list;
    list.DetectDrives(device);
    EXPECT_EQ(list.Count(), 3u);
}

TEST_F(GPTTest, AnImageCutShortKeepsThePartitionsItHoldsClamped) {
    TGPTDisk disk;
    disk.TotalSectors = 60000;
    disk.Entries = {{GPTBasicData, 2048, 12047, u"whole"},
                    {GPTBasicData, 20000, 29999, u"cut"},
                    {GPTBasicData, 40000, 49999, u"gone"}};
    TSparseDevice device(25000);
    device.InfoFlags = InfoHasPartitionTable;
    for (const auto& [sector, bytes] : disk.Sectors()) {
        if (sector < device.TotalSec) {
            device.Put(sector, bytes);
        }
    }
    device.Put(2048, FatBootSector(10000, 8));
    device.Put(20000, FatBootSector(10000, 8));
    TDriveList list;
    list.DetectDrives(device);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Items(0)->PartSectors, 10000);
    EXPECT_EQ(list.Items(1)->PartOfs, 20000);
    EXPECT_EQ(list.Items(1)->PartSectors, 5000) << "clamped to the device";
    EXPECT_TRUE(Logged("GPT entry 1 ends at 29999 behind the device's end, clamped to 24999"));
    EXPECT_TRUE(Logged("GPT entry 2 starts at 40000 behind the device's end 24999, skipped"));
}

TEST_F(GPTTest, AnUnreadableOrTinyDeviceGivesNoTable) {
    TSparseDevice tiny(2);
    EXPECT_FALSE(ReadGPT(tiny).Ok());
    TGPTDisk disk;
    disk.TotalSectors = 4096;
    TFaultyDevice faulty(4096);
    for (const auto& [sector, bytes] : disk.Sectors()) {
        std::copy(bytes.begin(), bytes.end(), faulty.Bytes.begin() + sector * 512);
    }
    faulty.BadReads = {2, disk.BackupArrayLBA()};
    const Result<TGPTTable> table = ReadGPT(faulty);
    // Whether the read fails or its sectors are ignored and filled, neither array passes.
    ASSERT_FALSE(table.Ok());
    EXPECT_NE(table.Error().Message.find("primary: entry array"), std::string::npos) << table.Error().Message;
    EXPECT_NE(table.Error().Message.find("backup: entry array"), std::string::npos) << table.Error().Message;
}

TEST_F(GPTTest, TheCorpusTablesAgreeWithMmls) {
    if (!HaveTool("mmls")) {
        GTEST_SKIP() << "sleuthkit missing";
    }
    int checked = 0;
    for (const char* name : {"disk/dfirntfs-gpt-512-0p.raw", "disk/dfirntfs-gpt-512-3p.raw",
                             "disk/quyzigpt-gpt-disk.img", "disk/utillinux-gpt.img"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path image = CorpusImage(name);
        if (image.empty()) {
            continue;
        }
        TFaultyDevice device(ReadBytes(image), 512);
        const Result<TGPTTable> table = ReadGPT(device);
        ASSERT_TRUE(table.Ok()) << table.Error().Message;
        EXPECT_FALSE(table.Value().FromBackup);
        // mmls rows of partitions: "004:  000       0000000034   0000002047   0000002014   ThisIsName".
        const TProgramRun mmls =
            RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin mmls '" + image.string() + "'"});
        std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> rows;
        std::istringstream lines(mmls.Out);
        std::string line;
        const std::regex row("^\\d+:\\s+\\d+\\s+(\\d+)\\s+\\d+\\s+(\\d+)\\s*(.*)$");
        while (std::getline(lines, line)) {
            std::smatch match;
            if (std::regex_search(line, match, row)) {
                rows.emplace_back(std::stoll(match[1]), std::stoll(match[2]), match[3]);
            }
        }
        const auto& parts = table.Value().Partitions;
        ASSERT_EQ(parts.size(), rows.size()) << mmls.Out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].FirstLBA, std::get<0>(rows[i]));
            EXPECT_EQ(parts[i].Sectors(), std::get<1>(rows[i]));
            const std::string description = std::get<2>(rows[i]);
            const std::string shown = ToUtf8(parts[i].Name);
            EXPECT_TRUE(description == shown || description == GPTTypeName(parts[i].TypeGuid))
                << description << " / " << shown;
        }
        // No entry holds a volume: nothing is listed, and the log says why.
        TDriveList list;
        device.InfoFlags = InfoHasPartitionTable;
        list.DetectDrives(device);
        EXPECT_EQ(list.Count(), 0u);
        ++checked;
    }
    if (checked == 0) {
        GTEST_SKIP() << "corpus not found";
    }
}

} // namespace
} // namespace recovery::test
