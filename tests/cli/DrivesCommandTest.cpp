// recovery-cli drives, image, restore and the session options, run as a program on images made by
// sfdisk, mkfs.fat and mkntfs and on the shared corpus: the volumes agree with mmls and fsstat, a saved
// session reloads, damaged sessions are refused, and no read-only command changes its source.
#include "tests/support/FakeSysfs.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace recovery::test {
namespace {

// One volume of `drives --json` (the fields the tests compare).
struct TListed {
    std::string Fs;
    std::int64_t PartOfs = 0;
    std::int64_t PartSectors = 0;
    std::string Flags;
    std::string Name;
    bool operator==(const TListed&) const = default;
};

std::vector<TListed> ParseDrives(const std::string& Json) {
    std::vector<TListed> drives;
    const std::regex object("\\{\"index\":\\d+,\"name\":\"([^\"]*)\",\"fs\":\"([^\"]*)\",\"part_ofs\":(\\d+),"
                            "\"part_sectors\":(\\d+),"
                            "\"flags\":\\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(Json.begin(), Json.end(), object); it != std::sregex_iterator();
         ++it) {
        drives.push_back({(*it)[2], std::stoll((*it)[3]), std::stoll((*it)[4]), (*it)[5], (*it)[1]});
    }
    return drives;
}

// A 200 MiB disk: FAT16 and FAT32 primaries, an extended chain with an NTFS and a FAT12 volume.
std::filesystem::path MixedDisk() {
    if (!HaveTool("sfdisk") || !HaveTool("mkfs.fat") || !HaveTool("mkntfs")) {
        return {};
    }
    return ToolImage("mixed-disk.img", R"(
        d="$1"; truncate -s 200M "$d"
        printf 'label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=153600, type=c\nstart=196608, type=f\nstart=198656, size=20480, type=7\nstart=221184, size=40960, type=e\n' | sfdisk -q "$d" >/dev/null
        p="$d.part"
        rm -f "$p"; truncate -s $((40960*512)) "$p"; mkfs.fat -F 16 -n FATSIXTEEN --invariant -i 11111111 "$p" >/dev/null
        dd if="$p" of="$d" bs=512 seek=2048 conv=notrunc status=none
        rm -f "$p"; truncate -s $((153600*512)) "$p"; mkfs.fat -F 32 -n FATTHIRTY2 --invariant -i 22222222 "$p" >/dev/null
        dd if="$p" of="$d" bs=512 seek=43008 conv=notrunc status=none
        rm -f "$p"; truncate -s $((20480*512)) "$p"; mkntfs -F -Q -q -L NTFSVOL -p 198656 -H 255 -S 63 "$p" >/dev/null 2>&1
        dd if="$p" of="$d" bs=512 seek=198656 conv=notrunc status=none
        rm -f "$p"; truncate -s $((40960*512)) "$p"; mkfs.fat -F 12 -n SMALLTWELVE --invariant -i 33333333 "$p" >/dev/null
        dd if="$p" of="$d" bs=512 seek=221184 conv=notrunc status=none
        rm -f "$p")");
}

class DrivesCommandTest : public ::testing::Test {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-drives");
};

TEST_F(DrivesCommandTest, ListsPrimaryAndExtendedVolumesWithTheirFileSystems) {
    const std::filesystem::path disk = MixedDisk();
    if (disk.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat or mkntfs missing";
    }
    const std::string before = Sha256Of(disk);
    const TProgramRun run = RunCli({"drives", disk.string(), "--json"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<TListed> expected = {
        {"FAT16", 2048, 40960, "\"normal\"", "FATSIXTEEN"},
        {"FAT32", 43008, 153600, "\"normal\"", "FATTHIRTY2"},
        {"NTFS", 198656, 20480, "\"normal\"", "NTFSVOL"},
        {"FAT12", 221184, 40960, "\"normal\"", "SMALLTWELVE"},
    };
    EXPECT_EQ(ParseDrives(run.Out), expected) << run.Out;
    EXPECT_NE(run.Out.find("\"device\":\"" + disk.string() + "\""), std::string::npos);
    EXPECT_EQ(Sha256Of(disk), before) << "drives must not change its source";

    // Told there is no table, sector 0 (the MBR) holds no volume: nothing is listed, and that is no error.
    const TProgramRun plain = RunCli({"--partition-table", "no", "drives", disk.string(), "--json"}, Dir);
    EXPECT_EQ(plain.ExitCode, 0);
    EXPECT_EQ(plain.Out, "[]\n");
}

TEST_F(DrivesCommandTest, AgreesWithMmlsAndFsstatOnTheCorpusDisks) {
    if (!HaveTool("mmls") || !HaveTool("fsstat")) {
        GTEST_SKIP() << "sleuthkit missing";
    }
    int checked = 0;
    for (const char* name : {"disk/dftt01-ext-part-test-2.dd", "disk/dftt10-ntfs-disk.dd",
                             "disk/dfvfs-mbr.raw", "disk/utillinux-dos+bsd.img",
                             "disk/dfirntfs-mbr-512-p1e2.bin", "disk/dfvfs-tsk_volume_system.raw"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path image = CorpusImage(name);
        if (image.empty()) {
            continue;
        }
        const TProgramRun run = RunCli({"drives", image.string(), "--json"}, Dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::vector<TListed> listed = ParseDrives(run.Out);
        const TProgramRun mmls =
            RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin mmls '" + image.string() + "'"});
        std::istringstream lines(mmls.Out);
        std::string line;
        const std::regex row("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+\\d+\\s+(\\d+)");
        while (std::getline(lines, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, row)) {
                continue;
            }
            const std::int64_t start = std::stoll(match[1]);
            const std::int64_t length = std::stoll(match[2]);
            const TProgramRun fsstat =
                RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin fsstat -o " + std::to_string(start) + " '" +
                                                 image.string() + "'"});
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const TListed& d) { return d.PartOfs == start; });
            if (fsstat.ExitCode != 0) {
                continue; // no file system fsstat can name: either answer is allowed
            }
            const std::size_t at = fsstat.Out.find("File System Type: ");
            const std::string type = fsstat.Out.substr(at + 18, fsstat.Out.find('\n', at) - at - 18);
            if (type == "FAT12" || type == "FAT16" || type == "FAT32" || type == "NTFS") {
                ASSERT_NE(found, listed.end()) << type << " at " << start;
                EXPECT_EQ(found->Fs, type);
                EXPECT_EQ(found->PartSectors, length);
                ++checked;
            } else {
                EXPECT_EQ(found, listed.end()) << type << " at " << start << " must not be listed";
            }
        }
    }
    if (checked == 0) {
        GTEST_SKIP() << "corpus not found";
    }
}

TEST_F(DrivesCommandTest, DiskAndPartitionNodesOfTheMachineAreReadThroughTheBackEnds) {
    TFakeSysfs sys;
    sys.AddDisk("sda", TFakeDisk(40000));
    sys.AddPartition("sda", "sda1", 1, 64, 20000);
    std::vector<std::uint8_t> disk;
    PutSector(disk, 0, TableSector({{0x80, 0x06, 64, 20000}}));
    PutSector(disk, 64, FatBootSector(20000));
    disk.resize(40000 * 512, 0);
    WriteFile(sys.Node("sda"), std::string(disk.begin(), disk.end()));
    WriteFile(sys.Node("sda1"), std::string(disk.begin() + 64 * 512, disk.begin() + 20064 * 512));
    const TDiskIOConfig config = sys.Config();
    const std::map<std::string, std::string> env = {{"RECOVERY_SYSFS_ROOT", config.SysRoot},
                                                    {"RECOVERY_DEV_ROOT", config.DevRoot},
                                                    {"RECOVERY_MOUNTINFO", config.MountInfo}};
    const TProgramRun whole = RunCli({"drives", sys.Node("sda").string(), "--json"}, Dir, env);
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    EXPECT_EQ(ParseDrives(whole.Out),
              (std::vector<TListed>{{"FAT16", 64, 20000, "\"normal\"", "TESTVOL    "}}));
    EXPECT_NE(whole.Out.find("\"device_name\":\"fixed disk #1"), std::string::npos) << whole.Out;
    const TProgramRun partition = RunCli({"drives", sys.Node("sda1").string(), "--json"}, Dir, env);
    ASSERT_EQ(partition.ExitCode, 0) << partition.Err;
    EXPECT_EQ(ParseDrives(partition.Out),
              (std::vector<TListed>{{"FAT16", 0, 20000, "\"normal\"", "TESTVOL    "}}));
    EXPECT_EQ(RunCli({"drives", (config.DevRoot + "/sdz"), "--json"}, Dir, env).ExitCode, 4);
}

TEST_F(DrivesCommandTest, ASavedSessionReloadsAndDamagedSessionsAreRefused) {
    const std::filesystem::path disk = MixedDisk();
    if (disk.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat or mkntfs missing";
    }
    const auto session = Dir / "scan.dvs";
    const TProgramRun saved =
        RunCli({"--save-session", session.string(), "drives", disk.string(), "--json"}, Dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    const TProgramRun loaded = RunCli({"--session", session.string(), "drives", "--json"}, Dir);
    ASSERT_EQ(loaded.ExitCode, 0) << loaded.Err;
    std::vector<TListed> expected = ParseDrives(saved.Out);
    for (TListed& drive : expected) {
        drive.Flags += ",\"session\"";
    }
    EXPECT_EQ(ParseDrives(loaded.Out), expected);
    ASSERT_EQ(expected.size(), 4u);

    const std::string bytes = ReadFile(session);
    const auto cut = Dir / "cut.dvs";
    WriteFile(cut, bytes.substr(0, bytes.size() - 7));
    const auto garbage = Dir / "garbage.dvs";
    WriteFile(garbage, std::string(3000, '\x5A'));
    for (const auto& file : {cut, garbage, Dir / "missing.dvs"}) {
        SCOPED_TRACE(file.filename().string());
        const TProgramRun refused = RunCli({"--session", file.string(), "drives", "--json"}, Dir);
        EXPECT_EQ(refused.ExitCode, 4);
        EXPECT_NE(refused.Err.find("refused"), std::string::npos) << refused.Err;
        EXPECT_TRUE(refused.Out.empty());
    }
    EXPECT_EQ(RunCli({"--session", session.string(), "drives", disk.string()}, Dir).ExitCode, 1)
        << "SOURCE and --session exclude each other";
}

TEST_F(DrivesCommandTest, ImageCopiesARangeAndRefusesItsSourceAndExistingFiles) {
    std::vector<std::uint8_t> bytes(64 * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i / 512);
    }
    const auto source = Dir / "source.img";
    WriteFile(source, std::string(bytes.begin(), bytes.end()));
    const std::string before = Sha256Of(source);
    const auto out = Dir / "part.img";
    const TProgramRun run =
        RunCli({"image", source.string(), out.string(), "--first", "10", "--last", "19"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadFile(out), std::string(bytes.begin() + 10 * 512, bytes.begin() + 20 * 512));
    EXPECT_EQ(Sha256Of(source), before);

    EXPECT_EQ(RunCli({"image", source.string(), out.string()}, Dir).ExitCode, 1) << "exists, no --overwrite";
    EXPECT_EQ(RunCli({"--overwrite", "image", source.string(), out.string()}, Dir).ExitCode, 0);
    EXPECT_EQ(std::filesystem::file_size(out), bytes.size());
    EXPECT_EQ(RunCli({"--overwrite", "image", source.string(), source.string()}, Dir).ExitCode, 1);
    EXPECT_EQ(
        RunCli({"image", source.string(), (Dir / "x.img").string(), "--first", "5", "--last", "64"}, Dir)
            .ExitCode,
        1);
    EXPECT_EQ(RunCli({"image", (Dir / "none.img").string(), (Dir / "y.img").string()}, Dir).ExitCode, 4);
    EXPECT_EQ(Sha256Of(source), before);
}

TEST_F(DrivesCommandTest, RestoreWritesOntoAFileWithinItsRangeOnlyWhenConfirmed) {
    const auto image = Dir / "small.img";
    WriteFile(image, std::string(8 * 512, '\x11'));
    const auto target = Dir / "target.img";
    WriteFile(target, std::string(32 * 512, '\x00'));
    const std::string imageSum = Sha256Of(image);
    EXPECT_EQ(RunCli({"restore", image.string(), target.string()}, Dir).ExitCode, 1);
    EXPECT_EQ(ReadFile(target), std::string(32 * 512, '\x00')) << "nothing written without --confirm-write";

    const TProgramRun run =
        RunCli({"restore", image.string(), target.string(), "--confirm-write", "--first", "20"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string after = ReadFile(target);
    EXPECT_EQ(after.substr(0, 20 * 512), std::string(20 * 512, '\x00'));
    EXPECT_EQ(after.substr(20 * 512, 8 * 512), std::string(8 * 512, '\x11'));
    EXPECT_EQ(after.substr(28 * 512), std::string(4 * 512, '\x00'));
    EXPECT_EQ(Sha256Of(image), imageSum);

    EXPECT_EQ(RunCli({"restore", image.string(), target.string(), "--confirm-write", "--first", "30"}, Dir)
                  .ExitCode,
              1)
        << "an image that does not fit";
    EXPECT_EQ(ReadFile(target), after);
}

} // namespace
} // namespace recovery::test
