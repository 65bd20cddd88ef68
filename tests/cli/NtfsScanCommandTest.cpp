// recovery-cli scan --full and recover --scan full on disks made by sfdisk with NTFS volumes made by
// mkntfs and ntfs-3g: a volume whose boot sector and its backup are zeroed comes back as "NTFS (without
// BootSec)" at its start, wherever it lies and also when its $MFT record is gone, with its files as
// icat extracts them, and the records found as "NTFS (rebuilt)"; two volumes keep their own records;
// an old volume with a newer one formatted over it gives its old files in the rebuilt drive; clusters
// above 4 KiB are refused with the message; a session keeps the drives; the source never changes.
#include "tests/support/ImageBuilder.h"
#include "tests/support/NtfsScanFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string FileText(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers From to To, one a line, as seq writes them.
std::string Seq(int From, int To) {
    std::string text;
    for (int i = From; i <= To; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

// What icat extracts for Path of the volume image Volume.
std::string Icat(const std::filesystem::path& Volume, const std::string& Path) {
    const TProgramRun inode = RunProgram("/usr/bin/ifind", {"-n", Path, Volume.string()});
    std::string number = inode.Out.substr(0, inode.Out.find('\n'));
    if (inode.ExitCode != 0 || number.empty()) {
        return "(no inode for " + Path + ")";
    }
    return RunProgram("/usr/bin/icat", {Volume.string(), number}).Out;
}

// The index of the drive at PartOfs whose name contains Kind in `--json` output, -1 when none.
int DriveIndex(const std::string& Json, std::int64_t PartOfs, const std::string& Kind) {
    for (const std::string& line : Lines(Json)) {
        if (line.find("\"part_ofs\":" + std::to_string(PartOfs) + ",") != std::string::npos &&
            line.find(Kind) != std::string::npos) {
            const std::size_t at = line.find("\"index\":");
            return at == std::string::npos ? -1 : std::stoi(line.substr(at + 8));
        }
    }
    return -1;
}

struct TPlaced {
    std::filesystem::path Volume;
    std::int64_t Start = 0;
};

class NtfsScanCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("sfdisk") || !HaveTool("icat") || !HaveTool("ifind")) {
            GTEST_SKIP() << "sfdisk and Sleuth Kit are needed";
        }
        Volume = NtfsScanVolume();
        if (Volume.empty()) {
            GTEST_SKIP() << "mkntfs, ntfs-3g and FUSE are needed for the volumes";
        }
        Dir = MakeTempDir("ntfs-scan");
    }

    static std::int64_t Sectors(const std::filesystem::path& Image) {
        return static_cast<std::int64_t>(std::filesystem::file_size(Image) / 512);
    }

    // A disk of Total sectors made by sfdisk with one partition per volume, each volume written at its
    // start, then the given sectors zeroed.
    std::filesystem::path Disk(const std::string& Name, std::int64_t Total,
                               const std::vector<TPlaced>& Volumes,
                               const std::vector<std::int64_t>& Zeroed) const {
        const std::filesystem::path path = Dir / Name;
        std::string table = "label: dos\n";
        for (const TPlaced& placed : Volumes) {
            table += "start=" + std::to_string(placed.Start) +
                     ", size=" + std::to_string(Sectors(placed.Volume)) + ", type=7\n";
        }
        const TProgramRun made =
            RunProgram("/bin/sh", {"-c",
                                   "truncate -s " + std::to_string(Total * 512) + " \"$0\" && printf '" +
                                       table + "' | sfdisk -q \"$0\" >/dev/null",
                                   path.string()});
        EXPECT_EQ(made.ExitCode, 0) << made.Err;
        std::fstream disk(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const TPlaced& placed : Volumes) {
            const std::string bytes = FileText(placed.Volume);
            disk.seekp(placed.Start * 512);
            disk.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const std::string zeros(512, '\0');
        for (const std::int64_t sector : Zeroed) {
            disk.seekp(sector * 512);
            disk.write(zeros.data(), 512);
        }
        return path;
    }

    std::filesystem::path Volume, Dir;
};

// The scan's drives on the disk, saved through a session written by the scan.
struct TScanned {
    TProgramRun Scan;
    std::filesystem::path Out;
};

TScanned ScanAndRecover(const std::filesystem::path& Image, const std::filesystem::path& Dir,
                        const std::string& Tag) {
    TScanned result;
    const std::filesystem::path session = Dir / (Tag + ".dvs");
    result.Scan =
        RunCli({"--save-session", session.string(), "scan", Image.string(), "--full", "--json"}, Dir);
    result.Out = Dir / (Tag + "-out");
    const TProgramRun recover =
        RunCli({"--session", session.string(), "recover", "--to", result.Out.string()}, Dir);
    EXPECT_EQ(recover.ExitCode, 0) << recover.Err;
    return result;
}

TEST_F(NtfsScanCommandTest, AVolumeWithoutItsBootSectorsComesBackWithItsFiles) {
    const std::int64_t volumeSectors = Sectors(Volume);
    struct TCase {
        const char* Name;
        std::int64_t Start;
        bool ZeroMFTRecord; // the $MFT's own record too: the mirror gives the position
    };
    for (const TCase& c : {TCase{"at-2048", 2048, false}, TCase{"at-63", 63, false},
                           TCase{"unaligned", 5000, false}, TCase{"no-mft-record", 2048, true}}) {
        SCOPED_TRACE(c.Name);
        std::vector<std::int64_t> zeroed = {c.Start, c.Start + volumeSectors - 1};
        if (c.ZeroMFTRecord) {
            // mkntfs puts the $MFT at cluster 4 of 4 KiB clusters; its record takes two sectors.
            zeroed.push_back(c.Start + 32);
            zeroed.push_back(c.Start + 33);
        }
        const std::filesystem::path image =
            Disk(std::string(c.Name) + ".img", c.Start + volumeSectors + 2048, {{Volume, c.Start}}, zeroed);
        const std::string before = Sha256Of(image);
        EXPECT_EQ(RunCli({"drives", image.string(), "--json"}, Dir).Out.find("NTFS"), std::string::npos)
            << "the volume does not mount from its table";

        const TScanned scanned = ScanAndRecover(image, Dir, c.Name);
        ASSERT_EQ(scanned.Scan.ExitCode, 0) << scanned.Scan.Err;
        EXPECT_NE(scanned.Scan.Err.find("rebuilt drives found"), std::string::npos) << scanned.Scan.Err;
        const int plain = DriveIndex(scanned.Scan.Out, c.Start, "NTFS (without BootSec)");
        const int rebuilt = DriveIndex(scanned.Scan.Out, c.Start, "NTFS (rebuilt), 4 Files");
        ASSERT_GE(plain, 0) << scanned.Scan.Out;
        ASSERT_GE(rebuilt, 0) << scanned.Scan.Out;
        for (const std::string& line : Lines(scanned.Scan.Out)) {
            if (line.find("NTFS (without BootSec)") != std::string::npos) {
                EXPECT_NE(line.find("\"flags\":[\"rebuilt\"]"), std::string::npos) << line;
                EXPECT_NE(line.find("\"fs\":\"NTFS\""), std::string::npos) << line;
            } else if (line.find("NTFS (rebuilt)") != std::string::npos) {
                EXPECT_NE(line.find("\"flags\":[\"scan\"]"), std::string::npos) << line;
            }
        }
        const std::filesystem::path plainRoot = scanned.Out / std::to_string(plain) / "Root";
        const std::filesystem::path found = scanned.Out / std::to_string(rebuilt) / "Root" / "(Root) MFT 5";
        for (const std::string& file : NtfsScanLiveFiles()) {
            SCOPED_TRACE(file);
            const std::string expected = Icat(Volume, file);
            EXPECT_EQ(FileText(plainRoot / file), expected);
            EXPECT_EQ(FileText(found / file), expected) << "the records found keep their folders";
        }
        // The deleted file's record is found by the scan as well.
        EXPECT_EQ(FileText(found / "gone.txt"), Seq(1, 100));
        if (!c.ZeroMFTRecord) {
            EXPECT_EQ(FileText(scanned.Out / std::to_string(plain) / "Deleted" / "gone.txt"), Seq(1, 100));
        }
        EXPECT_EQ(Sha256Of(image), before);
    }
}

TEST_F(NtfsScanCommandTest, RecoverWithAFullScanSavesInOneStep) {
    const std::int64_t sectors = Sectors(Volume);
    const std::filesystem::path image =
        Disk("one-step.img", 2048 + sectors + 2048, {{Volume, 2048}}, {0, 2048, 2048 + sectors - 1});
    const std::filesystem::path out = Dir / "out";
    const TProgramRun run = RunCli({"recover", image.string(), "--scan", "full", "--to", out.string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FileText(out / "0" / "Root" / "Dir" / "a.txt"), Seq(1, 20000));
    EXPECT_EQ(FileText(out / "1" / "Root" / "(Root) MFT 5" / "Dir" / "Sub" / "b.txt"), Seq(5, 9000));
}

TEST_F(NtfsScanCommandTest, TwoVolumesKeepTheirOwnRecords) {
    const std::filesystem::path small = NtfsScanSmallVolume();
    ASSERT_FALSE(small.empty());
    const std::int64_t first = Sectors(Volume);
    const std::int64_t second = 2048 + first + 2048;
    const std::filesystem::path image =
        Disk("two.img", second + Sectors(small) + 2048, {{Volume, 2048}, {small, second}},
             {0, 2048, 2048 + first - 1, second, second + Sectors(small) - 1});
    const TScanned scanned = ScanAndRecover(image, Dir, "two");
    ASSERT_EQ(scanned.Scan.ExitCode, 0) << scanned.Scan.Err;
    // The small volume has 512-byte clusters: its own geometry, its own position.
    const int smallPlain = DriveIndex(scanned.Scan.Out, second, "NTFS (without BootSec)");
    const int smallFound = DriveIndex(scanned.Scan.Out, second, "NTFS (rebuilt), 1 Files");
    const int bigFound = DriveIndex(scanned.Scan.Out, 2048, "NTFS (rebuilt), 4 Files");
    ASSERT_GE(smallPlain, 0) << scanned.Scan.Out;
    ASSERT_GE(smallFound, 0) << scanned.Scan.Out;
    ASSERT_GE(bigFound, 0) << scanned.Scan.Out << "the first volume's count leaves out the second's file";
    EXPECT_EQ(FileText(scanned.Out / std::to_string(smallPlain) / "Root" / "Annet" / "c.txt"),
              Icat(small, "Annet/c.txt"));
    EXPECT_EQ(
        FileText(scanned.Out / std::to_string(smallFound) / "Root" / "(Root) MFT 5" / "Annet" / "c.txt"),
        Seq(1, 5000));
    EXPECT_EQ(FileText(scanned.Out / std::to_string(bigFound) / "Root" / "(Root) MFT 5" / "top.bin"),
              Icat(Volume, "top.bin"));
}

TEST_F(NtfsScanCommandTest, AnOldVolumeFormattedOverGivesItsFilesInTheRebuiltDrive) {
    const std::filesystem::path old = NtfsScanOldVolume();
    const std::filesystem::path over = NtfsScanOverVolume();
    ASSERT_FALSE(old.empty());
    ASSERT_FALSE(over.empty());
    const std::filesystem::path image = Disk("over.img", 2048 + Sectors(over) + 2048, {{over, 2048}}, {});
    const std::string before = Sha256Of(image);
    const TScanned scanned = ScanAndRecover(image, Dir, "over");
    ASSERT_EQ(scanned.Scan.ExitCode, 0) << scanned.Scan.Err;
    EXPECT_GE(DriveIndex(scanned.Scan.Out, 2048, "NEWVOL\""), 0) << "the new volume mounts from the table";
    const int found = DriveIndex(scanned.Scan.Out, 2048,
                                 "NTFS (rebuilt), " + std::to_string(NtfsScanOldFileCount) + " Files");
    ASSERT_GE(found, 0) << scanned.Scan.Out;
    const std::filesystem::path root = scanned.Out / std::to_string(found) / "Root" / "(Root) MFT 5";
    // The old volume before it was formatted over is the oracle.
    for (const std::string file :
         {"Mange/fil0.txt", "Mange/fil77.txt", "Mange/fil149.txt", "Gammelt arkiv/Indre/dypt.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(FileText(root / file), Icat(old, file));
    }
    int saved = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        saved += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(saved, NtfsScanOldFileCount);
    EXPECT_EQ(Sha256Of(image), before);
}

TEST_F(NtfsScanCommandTest, ClustersAbove4KiBAreRefusedWithTheMessage) {
    const std::filesystem::path big = NtfsScan16kVolume();
    ASSERT_FALSE(big.empty());
    const std::int64_t sectors = Sectors(big);
    const std::filesystem::path image =
        Disk("16k.img", 2048 + sectors + 2048, {{big, 2048}}, {2048, 2048 + sectors - 1});
    const TProgramRun scan = RunCli({"scan", image.string(), "--full", "--json"}, Dir);
    EXPECT_EQ(scan.Out.find("NTFS"), std::string::npos) << scan.Out;
    EXPECT_NE(scan.Err.find("Could not detect NTFS-parameters on this drive. Please scan a larger area."),
              std::string::npos)
        << scan.Err;
}

} // namespace
} // namespace recovery::test
