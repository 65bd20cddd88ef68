// recovery-cli on GPT disks and exFAT cards made by the real tools: every partition at the offset,
// length and name mmls shows, with its file system and type, on 512- and 4096-byte-sector disks, the
// fall-back to the backup table and to the MBR; a card written through exfat-fuse saves every live and
// deleted file byte for byte under its own name where tsk_recover gets it, and its session reloads with
// the Deleted tree. No command changes its source.
#include "tests/support/ExFATFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace recovery::test {
namespace {

struct TListedPart {
    std::string Name;
    std::string Fs;
    std::int64_t PartOfs = 0;
    std::int64_t PartSectors = 0;
    std::string PartType;
    std::string PartName;
    bool operator==(const TListedPart&) const = default;
};

std::vector<TListedPart> ParseParts(const std::string& Json) {
    std::vector<TListedPart> parts;
    const std::regex object(
        "\"name\":\"([^\"]*)\",\"fs\":\"([^\"]*)\",\"part_ofs\":(\\d+),\"part_sectors\":(\\d+),"
        "[^\\n]*\"part_type\":\"([^\"]*)\",\"part_name\":\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(Json.begin(), Json.end(), object); it != std::sregex_iterator();
         ++it) {
        parts.push_back({(*it)[1], (*it)[2], std::stoll((*it)[3]), std::stoll((*it)[4]), (*it)[5], (*it)[6]});
    }
    return parts;
}

// The partition rows of mmls: start, length and description.
std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> MmlsRows(const std::filesystem::path& Image,
                                                                          std::uint32_t SectorSize) {
    const TProgramRun mmls =
        RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin mmls -b " + std::to_string(SectorSize) + " '" +
                                         Image.string() + "'"});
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
    return rows;
}

void FlipByte(const std::filesystem::path& File, std::uint64_t Offset) {
    std::fstream stream(File, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(Offset));
    char c = 0;
    stream.get(c);
    stream.seekp(static_cast<std::streamoff>(Offset));
    stream.put(static_cast<char>(c ^ 0x5A));
}

// Every file below Dir by its relative path.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& Dir) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(Dir)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), Dir).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

class GPTDiskTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-gpt");
};

TEST_P(GPTDiskTest, ListsEveryPartitionAsMmlsShowsIt) {
    const std::uint32_t size = GetParam();
    const std::filesystem::path disk = GPTToolDisk(size);
    if (disk.empty() || !HaveTool("mmls")) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mkntfs, mkfs.exfat, loop devices or mmls missing";
    }
    const std::string before = Sha256Of(disk);
    const TProgramRun run = RunCli({"drives", disk.string(), "--json"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<TListedPart> parts = ParseParts(run.Out);
    const std::int64_t unit = size / 512;
    std::vector<TListedPart> expected = {
        {"GPTFAT", size == 512 ? "FAT32" : "FAT16", 2048 / unit, 139264 / unit, "Basic data", "FAT Daten"},
        {"GPTNTFS", "NTFS", 141312 / unit, 20480 / unit, "Basic data", "Windows NTFS"},
        {"GPTEXFAT", "exFAT", 161792 / unit, 32768 / unit, "Basic data", "Karte \u00C4"},
    };
    if (size != 512) {
        expected.erase(expected.begin() + 1); // NTFS volumes mount only on 512-byte sectors
    }
    EXPECT_EQ(parts, expected) << run.Out;
    // The oracle: each listed volume is an mmls partition of that start, length and name; the swap
    // partition mmls also shows holds no volume.
    const auto rows = MmlsRows(disk, size);
    ASSERT_EQ(rows.size(), 4u);
    for (const TListedPart& part : parts) {
        SCOPED_TRACE(part.PartName);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto& Row) { return std::get<0>(Row) == part.PartOfs; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(std::get<1>(*row), part.PartSectors);
        EXPECT_EQ(std::get<2>(*row), part.PartName);
    }
    EXPECT_EQ(Sha256Of(disk), before) << "drives must not change its source";

    // A damaged primary array: the backup table gives the same drives; with the backup header damaged
    // too, only the protective MBR is left, which holds no volume.
    const std::filesystem::path damaged = Dir / "damaged.img";
    std::filesystem::copy_file(disk, damaged);
    FlipByte(damaged, 2ull * size + 40);
    const auto log = Dir / "damaged.log";
    const TProgramRun backup = RunCli({"--log", log.string(), "drives", damaged.string(), "--json"}, Dir);
    ASSERT_EQ(backup.ExitCode, 0) << backup.Err;
    EXPECT_EQ(ParseParts(backup.Out), expected);
    EXPECT_NE(ReadFile(log).find("backup GPT of"), std::string::npos);
    FlipByte(damaged, std::filesystem::file_size(damaged) - size + 20);
    const TProgramRun none = RunCli({"--log", log.string(), "drives", damaged.string(), "--json"}, Dir);
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_EQ(none.Out, "[]\n");
    EXPECT_NE(ReadFile(log).find("the MBR's own entries stand"), std::string::npos);
}

TEST_P(GPTDiskTest, GPTDrivesSaveAndReloadLikeMBRDrives) {
    const std::filesystem::path disk = GPTToolDisk(GetParam());
    if (disk.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mkntfs, mkfs.exfat or loop devices missing";
    }
    const auto session = Dir / "gpt.dvs";
    const TProgramRun saved =
        RunCli({"--save-session", session.string(), "drives", disk.string(), "--json"}, Dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    const TProgramRun loaded = RunCli({"--session", session.string(), "drives", "--json"}, Dir);
    ASSERT_EQ(loaded.ExitCode, 0) << loaded.Err;
    std::vector<TListedPart> expected = ParseParts(saved.Out);
    ASSERT_EQ(expected.size(), GetParam() == 512 ? 3u : 2u); // NTFS needs 512-byte sectors
    for (TListedPart& part : expected) {
        // The session format has no place for them: a reloaded drive shows them empty.
        part.PartType.clear();
        part.PartName.clear();
    }
    EXPECT_EQ(ParseParts(loaded.Out), expected);
    EXPECT_NE(loaded.Out.find("\"session\""), std::string::npos);
    const TProgramRun listed = RunCli(
        {"--session", session.string(), "ls", "--drive", GetParam() == 512 ? "2" : "1", "Root", "-r"}, Dir);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, GPTDiskTest, ::testing::Values(512u, 4096u));

class ExFATCardTest : public ::testing::Test {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-exfat");
};

TEST_F(ExFATCardTest, EveryLiveAndDeletedFileSavesAsTskRecoverGetsIt) {
    const std::filesystem::path card = ExFATCardImage();
    if (card.empty() || !HaveTool("tsk_recover")) {
        GTEST_SKIP() << "exfatprogs, exfat-fuse, loop devices, FUSE or sleuthkit missing";
    }
    const std::string before = Sha256Of(card);
    const TProgramRun drives = RunCli({"drives", card.string(), "--json"}, Dir);
    ASSERT_EQ(drives.ExitCode, 0) << drives.Err;
    EXPECT_EQ(ParseParts(drives.Out), (std::vector<TListedPart>{{"SD KARTE", "exFAT", 0, 81920, "", ""}}))
        << drives.Out;

    const auto ours = Dir / "ours";
    const TProgramRun recover = RunCli({"recover", card.string(), "--to", ours.string()}, Dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    const auto tsk = Dir / "tsk";
    const TProgramRun oracle = RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin tsk_recover -e '" +
                                                                card.string() + "' '" + tsk.string() + "'"});
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Err;
    const auto root = FilesBelow(ours / "0" / "Root");
    const auto deleted = FilesBelow(ours / "0" / "Deleted");
    int compared = 0;
    for (const auto& [path, bytes] : FilesBelow(tsk)) {
        if (path.starts_with("$")) {
            continue; // the bitmap and up-case table are no files of the user
        }
        SCOPED_TRACE(path);
        const auto live = root.find(path);
        const auto gone = deleted.find(path);
        ASSERT_TRUE(live != root.end() || gone != deleted.end()) << "not saved under its own name";
        EXPECT_EQ((live != root.end() ? live : gone)->second, bytes);
        ++compared;
    }
    EXPECT_EQ(compared, 25);
    EXPECT_EQ(root.size(), 16u);
    EXPECT_EQ(deleted.size(), 9u) << "three photos, a beach and a tower video, the removed folder's four";
    EXPECT_EQ(deleted.count("Weg/Unterordner/alt 2.bin"), 1u);
    EXPECT_EQ(Sha256Of(card), before) << "recover must not change its source";
}

TEST_F(ExFATCardTest, ASessionReloadsWithItsDeletedTree) {
    const std::filesystem::path card = ExFATCardImage();
    if (card.empty()) {
        GTEST_SKIP() << "exfatprogs, exfat-fuse, loop devices or FUSE missing";
    }
    const std::string before = Sha256Of(card);
    const auto session = Dir / "card.dvs";
    const auto log = Dir / "ls.log";
    const TProgramRun listed = RunCli({"--log", log.string(), "--save-session", session.string(), "ls",
                                       card.string(), "Deleted", "-r", "--json"},
                                      Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    // Every set of the card, deleted ones too, passes its checksum and its name hash.
    EXPECT_EQ(ReadFile(log).find("does not match"), std::string::npos);
    EXPECT_EQ(ReadFile(log).find("is missing or damaged"), std::string::npos)
        << "the up-case table is intact";
    EXPECT_NE(listed.Out.find("\"path\":\"Deleted/Weg/Unterordner/alt 1.bin\""), std::string::npos)
        << listed.Out;
    const TProgramRun reloaded =
        RunCli({"--session", session.string(), "ls", "Deleted", "-r", "--json"}, Dir);
    ASSERT_EQ(reloaded.ExitCode, 0) << reloaded.Err;
    EXPECT_EQ(reloaded.Out, listed.Out);
    const auto fromSession = Dir / "from-session";
    const auto fromCard = Dir / "from-card";
    ASSERT_EQ(RunCli({"--session", session.string(), "recover", "--to", fromSession.string()}, Dir).ExitCode,
              0);
    ASSERT_EQ(RunCli({"recover", card.string(), "--to", fromCard.string()}, Dir).ExitCode, 0);
    const auto saved = FilesBelow(fromSession / "0" / "Deleted");
    EXPECT_EQ(saved.size(), 9u);
    EXPECT_EQ(saved, FilesBelow(fromCard / "0" / "Deleted"));
    EXPECT_EQ(Sha256Of(card), before);
}

} // namespace
} // namespace recovery::test
