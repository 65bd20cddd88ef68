// recovery-cli ls and recover on NTFS volumes of the shared corpus, run as a program: listings agree
// with Sleuth Kit's fls (also on a partitioned disk), every live and deleted file comes back as icat
// extracts it, a session keeps the Deleted tree, and the source never changes.
#include "core/startup/Format.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/NtfsFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

struct TNtfsLs {
    std::string Path;
    bool Folder = false;
    bool Deleted = false;
    std::int64_t Size = 0;
    std::int64_t MftEntry = -1;
    std::string Condition;
};

// The items of `ls -r --json` by path.
std::map<std::string, TNtfsLs> ParseLs(const std::string& Out) {
    std::map<std::string, TNtfsLs> items;
    const std::regex object("\"path\":\"((?:[^\"\\\\]|\\\\.)*)\",\"type\":\"(\\w+)\",\"size\":(\\d+),"
                            "\"deleted\":(true|false),\"lost\":\\w+,\"condition\":\"(\\w+)\".*?"
                            "(?:\"mft_entry\":(\\d+))?,\"modified\"");
    for (const std::string& line : Lines(Out)) {
        std::smatch match;
        if (std::regex_search(line, match, object)) {
            TNtfsLs item{match[1],
                         match[2] == "dir",
                         match[4] == "true",
                         std::stoll(match[3]),
                         match[6].matched ? std::stoll(match[6]) : -1,
                         match[5]};
            items[item.Path] = item;
        }
    }
    return items;
}

// fls -r -p below the root: live user files and folders, system files, streams and orphans aside.
std::set<std::string> FlsPaths(const std::filesystem::path& Image, const std::string& Offset) {
    const TProgramRun run = RunProgram("/usr/bin/fls", {"-r", "-p", "-o", Offset, Image.string()});
    std::set<std::string> paths;
    for (const std::string& line : Lines(run.Out)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find(" * ") < tab) {
            continue;
        }
        const std::string path = line.substr(tab + 1);
        if (path.find(':') != std::string::npos || path.starts_with("$") ||
            path.find("/$") != std::string::npos) {
            continue;
        }
        paths.insert("Root/" + path);
    }
    return paths;
}

std::string FileText(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NtfsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("fls") || !HaveTool("icat")) {
            GTEST_SKIP() << "Sleuth Kit missing";
        }
    }
    std::filesystem::path Dir = MakeTempDir("cli-ntfs");
};

TEST_F(NtfsCommandTest, APartitionedDiskListsWhatFlsListsInItsVolume) {
    const std::filesystem::path image = CorpusImage("ntfs/dfirntfs-ntfs_index.raw");
    if (image.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    const TProgramRun ls = RunCli({"ls", image.string(), "Root", "-r", "--json"}, Dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    std::set<std::string> ours;
    for (const auto& [path, item] : ParseLs(ls.Out)) {
        if (path.find("/$") == std::string::npos) {
            ours.insert(path);
        }
        EXPECT_GE(item.MftEntry, 16) << path;
    }
    EXPECT_EQ(ours, FlsPaths(image, "128"));
}

TEST_F(NtfsCommandTest, LiveAndDeletedFilesComeBackAsIcatExtractsThem) {
    for (const char* name : {"ntfs/dftt07-ntfs-undel.dd", "ntfs/colinfinck-testfs1.img"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path image = CorpusImage(name);
        if (image.empty()) {
            GTEST_SKIP() << "corpus missing";
        }
        const std::string before = Sha256Of(image);
        const std::filesystem::path out = Dir / std::filesystem::path(name).filename();
        const TProgramRun ls = RunCli({"ls", image.string(), "-r", "--json"}, Dir);
        ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
        const TProgramRun run = RunCli({"recover", image.string(), "--to", out.string()}, Dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        int compared = 0;
        for (const auto& [path, item] : ParseLs(ls.Out)) {
            const bool user = path.starts_with("Root/") || path.starts_with("Deleted/");
            if (item.Folder || !user || path.find("/$") != std::string::npos || item.MftEntry < 0) {
                continue;
            }
            SCOPED_TRACE(path);
            const std::string expected =
                RunProgram("/usr/bin/icat", {image.string(), std::to_string(item.MftEntry)}).Out;
            const std::filesystem::path saved = out / "0" / path;
            ASSERT_TRUE(std::filesystem::is_regular_file(saved));
            EXPECT_EQ(FileText(saved), expected);
            EXPECT_EQ(static_cast<std::int64_t>(expected.size()), item.Size);
            ++compared;
        }
        EXPECT_GE(compared, 4);
        EXPECT_EQ(Sha256Of(image), before) << "the source is only read";
    }
}

TEST_F(NtfsCommandTest, ASessionKeepsTheDeletedTree) {
    const std::filesystem::path image = CorpusImage("ntfs/dftt07-ntfs-undel.dd");
    if (image.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    const std::string before = Sha256Of(image);
    const std::filesystem::path session = Dir / "scan.dvs";
    const TProgramRun first =
        RunCli({"--save-session", session.string(), "ls", image.string(), "Deleted", "-r", "--json"}, Dir);
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    ASSERT_NE(first.Out.find("Deleted/MFT 37/sing2.dat"), std::string::npos);
    const TProgramRun again = RunCli({"--session", session.string(), "ls", "Deleted", "-r", "--json"}, Dir);
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(again.Out, first.Out);
    const TProgramRun saved =
        RunCli({"--session", session.string(), "recover", "--to", (Dir / "out").string()}, Dir);
    EXPECT_EQ(saved.ExitCode, 0) << saved.Err;
    EXPECT_EQ(FileText(Dir / "out" / "0" / "Deleted" / "dir1" / "dir2" / "frag3.dat"),
              RunProgram("/usr/bin/icat", {image.string(), "35"}).Out);
    EXPECT_EQ(Sha256Of(image), before);
}

// The allocation of every cluster of an image by Sleuth Kit's blkls.
std::vector<bool> AllocatedClusters(const std::filesystem::path& Image) {
    std::vector<bool> allocated;
    for (const std::string& line : Lines(RunProgram("/usr/bin/blkls", {"-l", "-e", Image.string()}).Out)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || line.empty() || line[0] < '0' || line[0] > '9') {
            continue;
        }
        const std::size_t cluster = std::stoull(line.substr(0, bar));
        if (cluster >= allocated.size()) {
            allocated.resize(cluster + 1);
        }
        allocated[cluster] = line.substr(bar + 1) == "a";
    }
    return allocated;
}

// The condition the clusters istat lists for record Entry give: good with none in use, fair up to 5 %.
std::string ExpectedCondition(const std::filesystem::path& Image, std::uint64_t Entry,
                              const std::vector<bool>& Allocated) {
    const std::string out = RunProgram("/usr/bin/istat", {Image.string(), std::to_string(Entry)}).Out;
    const std::size_t data = out.find("Type: $DATA (128-");
    const std::size_t end = out.find('\n', data);
    if (data == std::string::npos || out.find("Non-Resident", data) > end) {
        return "good";
    }
    std::istringstream clusters(out.substr(end + 1));
    std::uint64_t used = 0;
    std::uint64_t all = 0;
    std::string word;
    while (clusters >> word && word.find_first_not_of("0123456789") == std::string::npos) {
        // istat shows the clusters of sparse runs as 0; they count as free.
        const std::size_t cluster = std::stoull(word);
        ++all;
        used += cluster != 0 && cluster < Allocated.size() && Allocated[cluster] ? 1u : 0u;
    }
    if (used == 0) {
        return "good";
    }
    return static_cast<double>(used) > std::round(0.05 * static_cast<double>(all)) ? "poor" : "fair";
}

class NtfsFixtureCommandTest : public ::testing::TestWithParam<std::string> {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-ntfs-fixture");
};

TEST_P(NtfsFixtureCommandTest, EveryFileOfTheManifestComesBackAtItsPathAndByteIdentical) {
    const std::filesystem::path image = NtfsFixtureImage(GetParam());
    if (image.empty() || !HaveTool("blkls")) {
        GTEST_SKIP() << "ntfs-3g, /dev/fuse or Sleuth Kit missing";
    }
    const std::string before = Sha256Of(image);
    const TProgramRun ls = RunCli({"ls", image.string(), "-r", "--json"}, Dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    const std::map<std::string, TNtfsLs> items = ParseLs(ls.Out);
    std::map<std::pair<std::int64_t, bool>, const TNtfsLs*> byRecord;
    for (const auto& [path, item] : items) {
        if (!item.Folder && item.MftEntry >= 0) {
            byRecord[{item.MftEntry, item.Deleted}] = &item;
        }
    }
    const std::filesystem::path out = Dir / "out";
    const TProgramRun run = RunCli({"recover", image.string(), "--to", out.string()}, Dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<bool> allocated = AllocatedClusters(image);
    const std::vector<TNtfsFixtureFile> manifest = NtfsFixtureManifest(image);
    ASSERT_FALSE(manifest.empty());
    int deleted = 0;
    for (const TNtfsFixtureFile& file : manifest) {
        SCOPED_TRACE(file.Path);
        const auto found = byRecord.find({static_cast<std::int64_t>(file.MftEntry), file.Deleted});
        ASSERT_NE(found, byRecord.end()) << "record " << file.MftEntry << " not listed";
        const TNtfsLs& item = *found->second;
        const std::string leaf = file.Path.substr(file.Path.rfind('/') + 1);
        if (!file.Deleted) {
            EXPECT_EQ(item.Path, "Root/" + file.Path);
        } else if (file.HasFlag("parent-reused")) {
            // The folder's record now holds a file: the deleted file goes under the record's number.
            EXPECT_TRUE(std::regex_match(item.Path, std::regex("Deleted/MFT [0-9]+/" + leaf))) << item.Path;
        } else if (file.HasFlag("parent-loop")) {
            // Two folders naming each other as parent: below Deleted, neither folder its own ancestor.
            EXPECT_TRUE(item.Path.starts_with("Deleted/")) << item.Path;
            std::set<std::string> seen;
            std::istringstream parts(item.Path);
            for (std::string part; std::getline(parts, part, '/');) {
                EXPECT_TRUE(seen.insert(part).second) << item.Path;
            }
        } else if (!file.HasFlag("dotdot-name")) {
            EXPECT_EQ(item.Path, "Deleted/" + file.Path);
        }
        EXPECT_EQ(item.Size, file.Size);
        if (file.Deleted) {
            ++deleted;
            EXPECT_EQ(item.Condition, ExpectedCondition(image, file.MftEntry, allocated));
        }
        if (file.HasFlag("dotdot-name") || file.HasFlag("parent-loop")) {
            continue; // saved under a safe name, checked below
        }
        std::filesystem::path saved = out / "0" / item.Path;
        if (file.HasFlag("encrypted")) {
            saved += ".$efs"; // the raw export; its layout is the file tests' business
            EXPECT_TRUE(std::filesystem::is_regular_file(saved));
            continue;
        }
        ASSERT_TRUE(std::filesystem::is_regular_file(saved));
        EXPECT_EQ(Sha256Of(saved), file.Sha256);
    }
    EXPECT_GT(deleted, 0);
    // Every saved file lies inside the target, also one whose name on the disk is "..".
    std::set<std::string> sums;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        EXPECT_FALSE(entry.is_symlink());
        if (entry.is_regular_file()) {
            sums.insert(Sha256Of(entry.path()));
        }
    }
    for (const TNtfsFixtureFile& file : manifest) {
        if (file.HasFlag("dotdot-name") || file.HasFlag("parent-loop")) {
            EXPECT_TRUE(sums.count(file.Sha256)) << file.Path << " saved somewhere below the target";
        }
    }
    EXPECT_EQ(Sha256Of(image), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtfsFixtureCommandTest,
                         ::testing::Values("dosnames", "posix", "c512", "c16k"));

} // namespace
} // namespace recovery::test
