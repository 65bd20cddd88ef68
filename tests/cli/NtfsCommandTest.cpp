// recovery-cli ls and recover on NTFS volumes of the shared corpus, run as a program: listings agree
// with Sleuth Kit's fls (also on a partitioned disk), every live and deleted file comes back as icat
// extracts it, a session keeps the Deleted tree, and the source never changes.
#include "core/startup/Format.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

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
};

// The items of `ls -r --json` by path.
std::map<std::string, TNtfsLs> ParseLs(const std::string& Out) {
    std::map<std::string, TNtfsLs> items;
    const std::regex object("\"path\":\"((?:[^\"\\\\]|\\\\.)*)\",\"type\":\"(\\w+)\",\"size\":(\\d+),"
                            "\"deleted\":(true|false).*?(?:\"mft_entry\":(\\d+))?,\"modified\"");
    for (const std::string& line : Lines(Out)) {
        std::smatch match;
        if (std::regex_search(line, match, object)) {
            TNtfsLs item{match[1], match[2] == "dir", match[4] == "true", std::stoll(match[3]),
                         match[5].matched ? std::stoll(match[5]) : -1};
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
        EXPECT_GE(compared, 4) << "colinfinck-testfs1.img holds four files";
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

} // namespace
} // namespace recovery::test
