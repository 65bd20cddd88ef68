// recovery-cli recover on FAT12, FAT16 and FAT32 images made the way a memory card lives (tools/hole-
// fixture.py): deleted JPEG, PNG, PDF and ZIP files that ran around live files come back byte-identical
// (as Sleuth Kit's icat gave them before the deletion) and fair; with --plain-deleted they hold their
// consecutive clusters and are named as doubtful; where the files between were deleted too, every file
// is either byte-identical or named as doubtful. The summary line and the exit code count them.
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace recovery::test {
namespace {

struct THoleFile {
    std::string Name;
    std::size_t Size = 0;
    int Fragments = 0;
};

// The image of FAT type Type and variant ("live" or "deleted"), and beside it the folder with the
// manifest, ref/ and plain/ ("" when a tool is missing).
std::filesystem::path HoleImage(int Type, const std::string& Variant) {
#ifdef _WIN32
    (void)Type;
    (void)Variant;
    return {};
#else
    for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "fls", "icat", "istat", "convert", "python3"}) {
        if (!HaveTool(tool)) {
            return {};
        }
    }
    const std::string name = "holes-v2-fat" + std::to_string(Type) + "-" + Variant;
    const std::string script = std::string(RECOVERY_TEST_SOURCE_DIR) + "/tools/hole-fixture.py";
    return ToolImage(name + ".img", "d=\"$(dirname \"$1\")/" + name + ".d\"; rm -rf \"$d\"; python3 \"" +
                                        script + "\" \"$1\" " + std::to_string(Type) + " " + Variant +
                                        " --count 2 --fill 90; mv \"$1.d\" \"$d\"");
#endif
}

std::filesystem::path Beside(const std::filesystem::path& Image) {
    return Image.parent_path() / (Image.stem().string() + ".d");
}

std::vector<THoleFile> Manifest(const std::filesystem::path& Image) {
    std::vector<THoleFile> files;
    std::ifstream in(Beside(Image) / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        THoleFile file;
        std::string first;
        fields >> file.Name >> file.Size >> first >> file.Fragments;
        files.push_back(file);
    }
    return files;
}

// Where recover saved a deleted file: its short name's first character shows as '_'.
std::filesystem::path SavedAs(const std::filesystem::path& Out, const std::string& Name) {
    return Out / "0" / "Deleted" / ("_" + Name.substr(1));
}

class DeletedAroundCommandTest : public ::testing::TestWithParam<int> {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-around");
};

TEST_P(DeletedAroundCommandTest, FilesThatRanAroundLiveFilesComeBackWholeAndFair) {
    const std::filesystem::path image = HoleImage(GetParam(), "live");
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat, mtools, Sleuth Kit, convert or python3 missing";
    }
    const std::vector<THoleFile> files = Manifest(image);
    ASSERT_EQ(files.size(), 8u);
    const std::filesystem::path log = Dir / "around.log";
    const TProgramRun run = RunCli(
        {"--log", log.string(), "recover", image.string(), "Deleted", "--to", (Dir / "out").string()}, Dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The log names the clusters each file was read around.
    EXPECT_TRUE(
        std::regex_search(ReadFile(log), std::regex("consecutive clusters in use; reading around them, "
                                                    "skipped: \\d+-\\d+")));
    EXPECT_EQ(run.Err.find("doubtful:"), std::string::npos) << run.Err;
    EXPECT_NE(run.Out.find(", 0 failed, 0 damaged, 0 doubtful, 8 fair\n"), std::string::npos) << run.Out;
    // The live files beside them are clean: nothing to name, nothing fair.
    const TProgramRun root =
        RunCli({"recover", image.string(), "Root", "--to", (Dir / "root").string()}, Dir);
    EXPECT_EQ(root.ExitCode, 0) << root.Err;
    EXPECT_EQ(root.Err, "");
    EXPECT_NE(root.Out.find(", 0 failed, 0 damaged, 0 doubtful, 0 fair\n"), std::string::npos) << root.Out;
    const TProgramRun ls = RunCli({"ls", image.string(), "Deleted", "--json"}, Dir);
    for (const THoleFile& file : files) {
        SCOPED_TRACE(file.Name);
        EXPECT_GT(file.Fragments, 1) << "the fixture wrote it around live files";
        EXPECT_EQ(ReadFile(SavedAs(Dir / "out", file.Name)), ReadFile(Beside(image) / "ref" / file.Name));
        const std::regex row("\"path\":\"Deleted/_" + file.Name.substr(1) + "\"[^}]*\"condition\":\"fair\"");
        EXPECT_TRUE(std::regex_search(ls.Out, row)) << ls.Out;
    }

    // The consecutive reading: the bytes of the clusters from the first one, each file named as doubtful
    // with the count of clusters in use.
    const TProgramRun plain = RunCli(
        {"recover", image.string(), "Deleted", "--plain-deleted", "--to", (Dir / "plain").string()}, Dir);
    EXPECT_EQ(plain.ExitCode, 2) << plain.Err;
    EXPECT_NE(plain.Out.find(", 0 failed, 0 damaged, 8 doubtful, 0 fair\n"), std::string::npos) << plain.Out;
    for (const THoleFile& file : files) {
        SCOPED_TRACE(file.Name);
        const std::filesystem::path saved = SavedAs(Dir / "plain", file.Name);
        EXPECT_EQ(ReadFile(saved), ReadFile(Beside(image) / "plain" / file.Name));
        const std::regex line("doubtful: " + std::regex_replace(saved.string(), std::regex("[.]"), "[.]") +
                              ": (\\d+) of (\\d+) clusters in use");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(plain.Err, match, line)) << plain.Err;
        EXPECT_GT(std::stoi(match[1]), 0);
        EXPECT_LT(std::stoi(match[1]), std::stoi(match[2]));
    }
}

TEST_P(DeletedAroundCommandTest, WhereTheFilesBetweenWereDeletedTooNoWrongFileIsLeftUnnamed) {
    const std::filesystem::path image = HoleImage(GetParam(), "deleted");
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat, mtools, Sleuth Kit, convert or python3 missing";
    }
    const std::vector<THoleFile> files = Manifest(image);
    ASSERT_EQ(files.size(), 8u);
    const TProgramRun run =
        RunCli({"recover", image.string(), "Deleted", "--to", (Dir / "out").string()}, Dir);
    int wrong = 0;
    for (const THoleFile& file : files) {
        SCOPED_TRACE(file.Name);
        const std::filesystem::path saved = SavedAs(Dir / "out", file.Name);
        if (ReadFile(saved) == ReadFile(Beside(image) / "ref" / file.Name)) {
            continue;
        }
        ++wrong;
        EXPECT_NE(run.Err.find("doubtful: " + saved.string() + ": "), std::string::npos) << run.Err;
    }
    // Nothing in the FAT tells these files from the ones between: the format checks name them.
    EXPECT_GT(wrong, 0);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.Out, match, std::regex(", (\\d+) doubtful, "))) << run.Out;
    EXPECT_GE(std::stoi(match[1]), wrong);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, DeletedAroundCommandTest, ::testing::Values(12, 16, 32),
                         [](const ::testing::TestParamInfo<int>& Info) {
                             return "FAT" + std::to_string(Info.param);
                         });

} // namespace
} // namespace recovery::test
