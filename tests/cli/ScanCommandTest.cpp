// recovery-cli scan --quick and recover --scan quick on a disk made by sfdisk, mkfs.fat, mtools and
// mkntfs (FAT16 at 63, FAT32 at 20480, NTFS at 102400) whose partition table was then zeroed, and
// with the FAT32 and NTFS boot sectors zeroed too: every volume is found again at its start, from the
// boot sector copies where needed, and its files, live and deleted, come back byte-identical, also
// through a saved session. A lone FAT32 or NTFS volume whose first sector is zeroed mounts from its copy;
// the full scan rebuilds FAT volumes whose boot sectors are gone from their FATs and roots.
#include "tests/support/ImageBuilder.h"
#include "tests/support/LostDriveFixtures.h"
#include "tests/support/RebuiltFatFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace recovery::test {
namespace {

constexpr std::int64_t FAT16Start = LostFAT16Start;
constexpr std::int64_t FAT32Start = LostFAT32Start;
constexpr std::int64_t NTFSStart = LostNTFSStart;

std::string Numbers(int From, int To) {
    return NumberLines(From, To);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The JSON line of the drive at PartOfs, or "".
std::string DriveAt(const std::string& Json, std::int64_t PartOfs) {
    for (const std::string& line : Lines(Json)) {
        if (line.find("\"part_ofs\":" + std::to_string(PartOfs) + ",") != std::string::npos) {
            return line;
        }
    }
    return {};
}

class ScanCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Disk = LostDriveDisk();
        if (Disk.empty()) {
            GTEST_SKIP() << "sfdisk, mkfs.fat, mtools and mkntfs are needed for the fixture disk";
        }
        Dir = MakeTempDir("scan");
        Bytes = ReadBytes(Disk);
        ASSERT_EQ(Bytes.size(), 124928u * 512u);
    }

    // A copy of the disk with the given sectors zeroed.
    std::filesystem::path Wiped(const std::string& Name, const std::vector<std::int64_t>& Sectors) const {
        std::vector<std::uint8_t> bytes = Bytes;
        for (const std::int64_t sector : Sectors) {
            std::fill_n(bytes.begin() + sector * 512, 512, std::uint8_t{0});
        }
        const std::filesystem::path path = Dir / Name;
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    std::filesystem::path Disk, Dir;
    std::vector<std::uint8_t> Bytes;
};

TEST_F(ScanCommandTest, AnIntactTableGivesNoLostDuplicates) {
    const TProgramRun run = RunCli({"scan", Disk.string(), "--quick", "--json"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    for (const std::int64_t start : {FAT16Start, FAT32Start, NTFSStart}) {
        SCOPED_TRACE(start);
        const std::string line = DriveAt(run.Out, start);
        EXPECT_NE(line.find("\"flags\":[\"normal\"]"), std::string::npos) << line;
    }
    EXPECT_EQ(run.Out.find("\"lost\""), std::string::npos) << run.Out;
}

TEST_F(ScanCommandTest, AZeroedTableIsReportedAndTheQuickScanFindsEveryVolume) {
    const std::filesystem::path image = Wiped("nombr.img", {0});
    const std::string before = Sha256Of(image);
    const TProgramRun drives = RunCli({"drives", image.string(), "--json"}, Dir);
    ASSERT_EQ(drives.ExitCode, 0) << drives.Err;
    EXPECT_EQ(drives.Out, "[]\n");
    EXPECT_NE(drives.Err.find("scan SOURCE --quick"), std::string::npos) << drives.Err;

    const TProgramRun scan = RunCli({"scan", image.string(), "--quick", "--json"}, Dir);
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    struct TWant {
        std::int64_t Start;
        const char* Fs;
        std::int64_t Sectors;
    };
    for (const TWant& want : {TWant{FAT16Start, "FAT16", 20416}, TWant{FAT32Start, "FAT32", 81920},
                              TWant{NTFSStart, "NTFS", 20480}}) {
        SCOPED_TRACE(want.Fs);
        const std::string line = DriveAt(scan.Out, want.Start);
        ASSERT_FALSE(line.empty()) << scan.Out;
        EXPECT_NE(line.find(std::string("\"fs\":\"") + want.Fs + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"part_sectors\":" + std::to_string(want.Sectors) + ","), std::string::npos)
            << line;
        EXPECT_NE(line.find("\"flags\":[\"lost\"]"), std::string::npos) << line;
        EXPECT_NE(line.find(" (lost)\""), std::string::npos) << line;
    }
    EXPECT_EQ(Lines(scan.Out).size(), 5u) << "three drives between the brackets";
    EXPECT_EQ(Sha256Of(image), before) << "the source is read only";
}

TEST_F(ScanCommandTest, WipedBootSectorsAreFoundByTheirCopiesAndFilesComeBackThroughASession) {
    const std::filesystem::path image = Wiped("noboot.img", {0, FAT32Start, NTFSStart});
    const TProgramRun scan = RunCli({"scan", image.string(), "--quick", "--json"}, Dir);
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    EXPECT_NE(DriveAt(scan.Out, FAT32Start).find("(backup boot sector)"), std::string::npos) << scan.Out;
    EXPECT_NE(DriveAt(scan.Out, NTFSStart).find("\"fs\":\"NTFS\""), std::string::npos) << scan.Out;
    EXPECT_NE(DriveAt(scan.Out, NTFSStart).find("(backup boot sector)"), std::string::npos) << scan.Out;
    EXPECT_EQ(DriveAt(scan.Out, FAT16Start).find("backup"), std::string::npos) << "its own boot sector holds";

    // One step: scan and save.
    const std::filesystem::path out = Dir / "out";
    const TProgramRun recover =
        RunCli({"recover", image.string(), "--scan", "quick", "--to", out.string()}, Dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    for (const char* drive : {"0", "1"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(ReadFile(out / drive / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));
        EXPECT_EQ(ReadFile(out / drive / "Deleted" / "Folder" / "_ONE.TXT"), Numbers(100, 5000))
            << "the deleted file, its first letter gone";
    }

    // The found drives through a session file.
    const std::filesystem::path session = Dir / "found.dvs";
    ASSERT_EQ(RunCli({"--save-session", session.string(), "scan", image.string(), "--quick"}, Dir).ExitCode,
              0);
    const TProgramRun listed =
        RunCli({"--session", session.string(), "ls", "--drive", "1", "Root", "--json"}, Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("\"path\":\"Root/NUMBERS.TXT\""), std::string::npos) << listed.Out;
    const std::filesystem::path again = Dir / "again";
    const TProgramRun reloaded =
        RunCli({"--session", session.string(), "recover", "--drive", "1", "--to", again.string()}, Dir);
    ASSERT_EQ(reloaded.ExitCode, 0) << reloaded.Err;
    EXPECT_EQ(ReadFile(again / "1" / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));
}

TEST_F(ScanCommandTest, ALoneVolumeWithAZeroedFirstSectorMountsFromItsCopy) {
    struct TCase {
        const char* Name;
        std::int64_t Start, Sectors;
        const char* Fs;
    };
    for (const TCase& c :
         {TCase{"FAT32", FAT32Start, 81920, "FAT32"}, TCase{"NTFS", NTFSStart, 20480, "NTFS"}}) {
        SCOPED_TRACE(c.Name);
        std::string volume(Bytes.begin() + c.Start * 512, Bytes.begin() + (c.Start + c.Sectors) * 512);
        std::fill_n(volume.begin(), 512, '\0');
        const std::filesystem::path image = Dir / (std::string(c.Name) + ".img");
        WriteFile(image, volume);
        const TProgramRun drives = RunCli({"drives", image.string(), "--json"}, Dir);
        ASSERT_EQ(drives.ExitCode, 0) << drives.Err;
        const std::string line = DriveAt(drives.Out, 0);
        EXPECT_NE(line.find(std::string("\"fs\":\"") + c.Fs + "\""), std::string::npos) << drives.Out;
        EXPECT_NE(line.find("(backup boot sector)"), std::string::npos) << line;
    }
    const std::filesystem::path out = Dir / "fat32";
    const TProgramRun recover = RunCli({"recover", (Dir / "FAT32.img").string(), "--to", out.string()}, Dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    EXPECT_EQ(ReadFile(out / "0" / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));

    // Nothing at all: recover says so and names the scan.
    const std::filesystem::path zeros = Dir / "zeros.img";
    WriteFile(zeros, std::string(2048 * 512, '\0'));
    const TProgramRun none = RunCli({"recover", zeros.string(), "--to", (Dir / "none").string()}, Dir);
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_NE(none.Err.find("scan SOURCE --quick"), std::string::npos) << none.Err;
}

TEST_F(ScanCommandTest, TheFullScanRebuildsFATVolumesWithoutTheirBootSectors) {
    // The table and the FAT16 boot sector are gone, and the FAT16 volume keeps no copy.
    const std::filesystem::path image = Wiped("nofat16.img", {0, FAT16Start});
    const std::string before = Sha256Of(image);
    EXPECT_EQ(RunCli({"scan", image.string(), "--quick", "--json"}, Dir).Out.find("\"FAT16\""),
              std::string::npos)
        << "the quick scan cannot find it";
    const TProgramRun scan = RunCli({"scan", image.string(), "--full", "--json"}, Dir);
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    // A volume without its boot sector begins one sector before its first FAT (one reserved sector),
    // so its clusters land where they were.
    struct TWant {
        std::int64_t PartOfs;
        const char* Fs;
    };
    auto reserved = [&](std::int64_t Start) {
        return static_cast<std::int64_t>(Bytes[static_cast<std::size_t>(Start * 512 + 14)] |
                                         (Bytes[static_cast<std::size_t>(Start * 512 + 15)] << 8));
    };
    for (const TWant& want : {TWant{FAT16Start + reserved(FAT16Start) - 1, "FAT16"},
                              TWant{FAT32Start + reserved(FAT32Start) - 1, "FAT32"}}) {
        SCOPED_TRACE(want.Fs);
        const std::string line = DriveAt(scan.Out, want.PartOfs);
        ASSERT_FALSE(line.empty()) << scan.Out;
        EXPECT_NE(line.find(std::string("\"fs\":\"") + want.Fs + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("FAT (without BootSec)"), std::string::npos) << line;
        EXPECT_NE(line.find("\"flags\":[\"rebuilt\"]"), std::string::npos) << line;
    }

    const std::filesystem::path session = Dir / "full.dvs";
    const std::filesystem::path out = Dir / "out";
    const TProgramRun recover = RunCli({"--save-session", session.string(), "recover", image.string(),
                                        "--scan", "full", "--to", out.string()},
                                       Dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    for (const char* drive : {"0", "1"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(ReadFile(out / drive / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));
        EXPECT_EQ(ReadFile(out / drive / "Deleted" / "Folder" / "_ONE.TXT"), Numbers(100, 5000));
    }
    // The rebuilt drives reload from their stored parameter blocks.
    const std::filesystem::path again = Dir / "again";
    const TProgramRun reloaded =
        RunCli({"--session", session.string(), "recover", "--to", again.string()}, Dir);
    ASSERT_EQ(reloaded.ExitCode, 0) << reloaded.Err;
    EXPECT_EQ(ReadFile(again / "0" / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));
    EXPECT_EQ(ReadFile(again / "1" / "Root" / "NUMBERS.TXT"), Numbers(1, 30000));
    EXPECT_EQ(Sha256Of(image), before);
}

TEST_F(ScanCommandTest, BadUsageIsRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"scan", Disk.string()},
        {"scan", Disk.string(), "--quick", "--full"},
        {"scan", Disk.string(), "--quick", "--first", "x"},
        {"scan", Disk.string(), "--quick", "--first", "500", "--last", "100"},
        {"scan", "--quick"},
        {"recover", Disk.string(), "--scan", "slow", "--to", (Dir / "x").string()},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(RunCli(args, Dir).ExitCode, 1);
    }
    EXPECT_EQ(RunCli({"scan", (Dir / "missing.img").string(), "--quick"}, Dir).ExitCode, 4);
}

// A FAT volume whose boot sector and FATs are zeroed, or that was formatted over, comes back from the
// full scan as "FAT (rebuilt)": its folders and files byte-identical to what mtools reads from the
// intact volume (after a reformat the root is new, so only the folders below it keep their names).
class RebuiltScanTest : public ::testing::TestWithParam<std::tuple<int, TFatDamage>> {
protected:
    void SetUp() override {
        const auto [bits, damage] = GetParam();
        Image = RebuiltFatDisk(bits, damage);
        if (Image.empty()) {
            GTEST_SKIP() << "sfdisk, mkfs.fat and mtools are needed for the fixture disk";
        }
        Dir = MakeTempDir("rebuilt");
        Oracle = OracleTree(bits, Dir / "oracle");
        ASSERT_FALSE(Oracle.empty());
    }

    // The index of the first drive of the JSON listing whose name starts with Prefix, or -1.
    static int IndexOf(const std::string& Json, const std::string& Prefix) {
        for (const std::string& line : Lines(Json)) {
            const std::size_t at = line.find("\"index\":");
            if (at != std::string::npos && line.find("\"name\":\"" + Prefix) != std::string::npos) {
                return std::stoi(line.substr(at + 8));
            }
        }
        return -1;
    }

    // The entries of Listing below Folder ("a/"), with that prefix taken off.
    static TTreeListing Below(const TTreeListing& Listing, const std::string& Folder) {
        TTreeListing below;
        for (const auto& [path, entry] : Listing) {
            if (path.starts_with(Folder) && path != Folder) {
                below[path.substr(Folder.size())] = entry;
            }
        }
        return below;
    }

    std::filesystem::path Image, Dir;
    TTreeListing Oracle;
};

TEST_P(RebuiltScanTest, TheFoldersAndFilesComeBackByteIdentical) {
    const TFatDamage damage = std::get<1>(GetParam());
    const std::string before = Sha256Of(Image);
    const std::filesystem::path session = Dir / "rebuilt.dvs";
    const TProgramRun scan =
        RunCli({"--save-session", session.string(), "scan", Image.string(), "--full", "--json"}, Dir);
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    const int index = IndexOf(scan.Out, "FAT (rebuilt), ");
    ASSERT_GE(index, 0) << scan.Out;
    // Built from scan data: the listing says so, and its cluster 2 lies where the volume's did.
    const std::string line = Lines(scan.Out)[static_cast<std::size_t>(index) + 1];
    EXPECT_NE(line.find("\"flags\":[\"scan\"]"), std::string::npos) << line;

    const TProgramRun listed = RunCli({"--session", session.string(), "drives", "--json"}, Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(IndexOf(listed.Out, "FAT (rebuilt), "), index) << listed.Out;
    const TProgramRun ls = RunCli(
        {"--session", session.string(), "ls", "--drive", std::to_string(index), "Root/Pictures", "--json"},
        Dir);
    if (damage != TFatDamage::Reformatted) {
        ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
        EXPECT_NE(ls.Out.find("\"path\":\"Root/Pictures/holiday photo.jpg\""), std::string::npos) << ls.Out;
    }

    // Saved in one step from the damaged disk (every drive found, each whole), and again from the session.
    const std::filesystem::path out = Dir / "out";
    const TProgramRun recover =
        RunCli({"recover", Image.string(), "--scan", "full", "--to", out.string()}, Dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    const std::filesystem::path again = Dir / "again";
    const TProgramRun reloaded = RunCli(
        {"--session", session.string(), "recover", "--drive", std::to_string(index), "--to", again.string()},
        Dir);
    ASSERT_EQ(reloaded.ExitCode, 0) << reloaded.Err;
    for (const std::filesystem::path& root :
         {out / std::to_string(index) / "Root", again / std::to_string(index) / "Root"}) {
        SCOPED_TRACE(root.string());
        const TTreeListing saved = ListTree(root);
        if (damage != TFatDamage::Reformatted) {
            EXPECT_EQ(saved, Oracle);
            continue;
        }
        // The new root names none of the old folders: each comes back whole under a "cluster N" name.
        for (const std::string folder : {"Documents/", "Pictures/", "Empty folder/"}) {
            SCOPED_TRACE(folder);
            const TTreeListing want = Below(Oracle, folder);
            bool found = false;
            for (const auto& [path, entry] : saved) {
                found = found || (path.starts_with("cluster ") && path.ends_with("/") &&
                                  path.find('/') + 1 == path.size() && Below(saved, path) == want);
            }
            EXPECT_TRUE(found);
        }
    }
    EXPECT_EQ(Sha256Of(Image), before) << "the source is read only";
}

std::string DamageName(const ::testing::TestParamInfo<std::tuple<int, TFatDamage>>& Info) {
    static const char* const damages[] = {"", "BootSector", "BootAndFATs", "Reformatted"};
    return "FAT" + std::to_string(std::get<0>(Info.param)) +
           damages[static_cast<int>(std::get<1>(Info.param))];
}

INSTANTIATE_TEST_SUITE_P(Damages, RebuiltScanTest,
                         ::testing::Combine(::testing::Values(16, 32),
                                            ::testing::Values(TFatDamage::BootAndFATsZeroed,
                                                              TFatDamage::BootSectorZeroed,
                                                              TFatDamage::Reformatted)),
                         DamageName);

} // namespace
} // namespace recovery::test
