// recovery-cli lost-data, ls --lost and recover --lost on FAT images made by mkfs.fat and mtools: the
// finds of a formatted-over volume are listed and saved byte-identical, reach later runs through a
// session, cluster ranges are clamped or refused, nothing changes without --lost, the source stays as
// it was, and beside Sleuth Kit's tsk_recover -e every file whose content it gets comes back named.
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/NtfsLostFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

std::string Upper(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](char C) { return static_cast<char>(std::toupper(static_cast<unsigned char>(C))); });
    return Text;
}

// The "path" of every JSON line of a listing.
std::vector<std::string> Paths(const std::string& Out) {
    std::vector<std::string> paths;
    const std::regex path("\"path\":\"((?:[^\"\\\\]|\\\\.)*)\"");
    std::istringstream stream(Out);
    std::string line;
    while (std::getline(stream, line)) {
        std::smatch match;
        if (std::regex_search(line, match, path)) {
            paths.push_back(match[1]);
        }
    }
    return paths;
}

bool Has(const std::vector<std::string>& Paths, const std::string& Path) {
    return std::find(Paths.begin(), Paths.end(), Path) != Paths.end();
}

// The regular files below Folder: relative path -> content.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& Folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    if (!std::filesystem::is_directory(Folder, error)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), Folder).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

std::string Leaf(const std::string& Path) {
    return std::filesystem::path(Path).filename().string();
}

// A deleted short name shows its lost first character as "_": names match apart from it and the case.
bool SameName(const std::string& A, const std::string& B) {
    const std::string a = Upper(A);
    const std::string b = Upper(B);
    return a.size() == b.size() && !a.empty() && (a[0] == b[0] || a[0] == '_' || b[0] == '_') &&
           a.compare(1, std::string::npos, b, 1, std::string::npos) == 0;
}

class LostDataCommandTest : public ::testing::Test {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-lost");
};

TEST_F(LostDataCommandTest, AFormattedOverVolumeListsItsFindsAndKeepsThemInASession) {
    const std::filesystem::path image = FatReformatImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::string before = Sha256Of(image);
    const std::filesystem::path session = Dir / "lost.dvs";
    const TProgramRun run =
        RunCli({"lost-data", image.string(), "--json", "--save-session", session.string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> paths = Paths(run.Out);
    EXPECT_TRUE(Has(paths, "Lost/cluster 3/Under/Dypt nede.bin")) << run.Out;
    EXPECT_TRUE(Has(paths, "Lost/cluster 5/Ved stranda.jpg")) << run.Out;
    std::string copy;
    for (const std::string& path : paths) {
        EXPECT_EQ(path.rfind("Lost/", 0), 0u) << "only what lies under Lost: " << path;
        if (path.rfind("Lost/(Root) cluster ", 0) == 0 && copy.empty()) {
            copy = path;
        }
    }
    ASSERT_FALSE(copy.empty()) << run.Out;
    EXPECT_TRUE(Has(paths, copy + "/Rot fil.txt"));
    EXPECT_FALSE(Has(paths, "Lost/cluster 2")) << "the live root";

    // A later run reaches the finds through the session, the root copy with its entries.
    const TProgramRun later = RunCli({"--session", session.string(), "ls", "Lost", "-r", "--json"}, Dir);
    ASSERT_EQ(later.ExitCode, 0) << later.Err;
    EXPECT_EQ(Paths(later.Out), paths);
    const TProgramRun saved =
        RunCli({"--session", session.string(), "recover", "--to", (Dir / "from-session").string()}, Dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    const std::map<std::string, std::string> files = FilesBelow(Dir / "from-session" / "0" / "Lost");
    for (const TFixtureFile& file : ReformatFiles()) {
        SCOPED_TRACE(file.Path);
        const std::vector<std::uint8_t> bytes = FixtureContent(file);
        const std::string expected(bytes.begin(), bytes.end());
        int copies = 0;
        for (const auto& [path, content] : files) {
            if (Leaf(path) == Leaf(file.Path)) {
                ++copies;
                EXPECT_TRUE(content == expected) << path;
            }
        }
        EXPECT_GE(copies, 1);
    }
    EXPECT_EQ(Sha256Of(image), before);
}

TEST_F(LostDataCommandTest, ClusterRangesAreClampedOrRefused) {
    const std::filesystem::path image = FatZeroedRootEntryImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const TProgramRun whole = RunCli({"lost-data", image.string(), "--json"}, Dir);
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    const std::vector<std::string> found = Paths(whole.Out);
    ASSERT_EQ(found.size(), 3u) << whole.Out; // the folder and its two files
    struct TCase {
        std::string Range;
        int Exit;
        bool Finds;
    };
    for (const TCase& c : std::vector<TCase>{{"0-99999999999", 0, true},
                                             {"2-4000000000", 0, true},
                                             {"9-5", 1, false},
                                             {"99999999-999999999", 1, false},
                                             {"7", 1, false},
                                             {"a-b", 1, false},
                                             {"-5", 1, false}}) {
        SCOPED_TRACE(c.Range);
        const TProgramRun run = RunCli({"lost-data", image.string(), "--clusters", c.Range, "--json"}, Dir);
        EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
        EXPECT_EQ(Paths(run.Out) == found, c.Finds) << run.Out;
        if (c.Exit != 0) {
            EXPECT_NE(run.Err.find("recovery-cli: "), std::string::npos) << "the reason is named";
        }
    }
    EXPECT_EQ(RunCli({"lost-data", image.string(), "--drive", "3"}, Dir).ExitCode, 1);
}

TEST_F(LostDataCommandTest, WithoutLostNothingChangesWithItLostIsListedAndSaved) {
    const std::filesystem::path image = FatZeroedRootEntryImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::string before = Sha256Of(image);
    const TProgramRun plain = RunCli({"ls", image.string(), "Lost", "-r", "--json"}, Dir);
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_TRUE(Paths(plain.Out).empty());
    const TProgramRun listed = RunCli({"ls", image.string(), "--lost", "Lost", "-r", "--json"}, Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(Paths(listed.Out).size(), 3u) << listed.Out;

    const TProgramRun without = RunCli({"recover", image.string(), "--to", (Dir / "plain").string()}, Dir);
    ASSERT_EQ(without.ExitCode, 0) << without.Err;
    EXPECT_FALSE(std::filesystem::exists(Dir / "plain" / "0" / "Lost"));
    const TProgramRun with =
        RunCli({"recover", image.string(), "--lost", "--to", (Dir / "lost").string()}, Dir);
    ASSERT_EQ(with.ExitCode, 0) << with.Err;
    const std::map<std::string, std::string> files = FilesBelow(Dir / "lost" / "0" / "Lost");
    std::set<std::string> names;
    for (const auto& [path, content] : files) {
        names.insert(Leaf(path));
        for (const TFixtureFile& file : ZeroedEntryFiles()) {
            if (Leaf(file.Path) == Leaf(path)) {
                const std::vector<std::uint8_t> bytes = FixtureContent(file);
                EXPECT_TRUE(content == std::string(bytes.begin(), bytes.end())) << path;
            }
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"INNE.TXT", "ANDRE.BIN"}));
    // Root and Deleted are saved beside Lost as before.
    EXPECT_TRUE(std::filesystem::exists(Dir / "lost" / "0" / "Root" / "ALFA" / "A.TXT"));
    EXPECT_EQ(Sha256Of(image), before);
}

TEST_F(LostDataCommandTest, RecoverLostGetsEveryFileTskRecoverGetsUnderItsOwnName) {
    if (!HaveTool("tsk_recover")) {
        GTEST_SKIP() << "Sleuth Kit missing";
    }
    for (const int type : {12, 16, 32}) {
        SCOPED_TRACE(type);
        const std::filesystem::path image = FatGrownFolderImage(type);
        if (image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        const std::string before = Sha256Of(image);
        const std::filesystem::path oracle = Dir / ("tsk" + std::to_string(type));
        std::filesystem::create_directories(oracle);
        const TProgramRun tsk =
            RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin tsk_recover -e '" + image.string() + "' '" +
                                             oracle.string() + "' >/dev/null"});
        ASSERT_EQ(tsk.ExitCode, 0) << tsk.Err;
        const std::filesystem::path out = Dir / ("ours" + std::to_string(type));
        const TProgramRun ours = RunCli({"recover", image.string(), "--lost", "--to", out.string()}, Dir);
        ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
        const std::map<std::string, std::string> theirs = FilesBelow(oracle);
        const std::map<std::string, std::string> saved = FilesBelow(out);
        ASSERT_GE(theirs.size(), 40u);
        for (const auto& [path, content] : theirs) {
            SCOPED_TRACE(path);
            // Only files whose clusters were free when deleted: all of this fixture's.
            bool match = false;
            for (const auto& [ourPath, ourContent] : saved) {
                if (ourContent == content && SameName(Leaf(ourPath), Leaf(path))) {
                    match = true;
                    break;
                }
            }
            EXPECT_TRUE(match) << "not saved byte-identical under its name";
        }
        EXPECT_EQ(Sha256Of(image), before);
    }
}

TEST_F(LostDataCommandTest, AnNtfsVolumeFormattedOverGivesBackItsFilesByTheirOldPaths) {
    const std::filesystem::path image = NtfsReformatImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    const std::string before = Sha256Of(image);
    const TProgramRun run =
        RunCli({"recover", image.string(), "--lost", "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::map<std::string, std::string> files = FilesBelow(Dir / "out" / "0" / "Lost" / "(Root) MFT 5");
    EXPECT_EQ(files.size(), NtfsLostFiles().size());
    for (const TNtfsLostFile& file : NtfsLostFiles()) {
        SCOPED_TRACE(file.Path);
        const auto saved = files.find(file.Path);
        ASSERT_NE(saved, files.end());
        EXPECT_TRUE(saved->second == NtfsLostContent(file));
    }
    const TProgramRun listed = RunCli({"lost-data", image.string(), "--json"}, Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_TRUE(Has(Paths(listed.Out), "Lost/(Root) MFT 5/Gammelt arkiv/Indre mappe/dypt.bin"));
    EXPECT_EQ(Sha256Of(image), before);
}

} // namespace
} // namespace recovery::test
