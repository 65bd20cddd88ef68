// What recovery-cli tells a new user, as a table of cases with their exit codes: a source that cannot be
// opened names its reason, --to and --fat name what they need, counts agree in number, and ls shows a
// header row and quotes names whose blanks at an end would not be seen.
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(CliMessagesTest, EachRefusalNamesItsReasonWithItsExitCode) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    const auto dir = MakeTempDir("cli-messages");
    WriteFile(dir / "notes.txt", "a few words\n");
    WriteFile(dir / "afile", "");
    std::filesystem::create_directory(dir / "afolder");
    const std::string image = disk.string();
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Err;
    } cases[] = {
        {{"ls", "missing.img"}, 4, "cannot open missing.img: No such file or directory"},
        {{"ls", "afolder"}, 4, "cannot open afolder: is a folder"},
        {{"ls", "notes.txt"}, 4, "cannot open notes.txt: holds less than one sector (512 bytes)"},
        {{"recover", image, "--to"}, 1, "recover: --to needs a folder"},
        {{"recover", image, "--to", "--overwrite"}, 1, "recover: --to needs a folder"},
        {{"recover", image, "--to", "afile"}, 1, "recover: --to afile is not a folder"},
        {{"recover", image, "--to", "afile/below"}, 1, "recover: cannot create the folder afile/below/0: "},
        {{"recover", image, "--to", "/proc"}, 1, "recover: cannot create the folder /proc/0: "},
        {{"recover", image, "--fat", "9", "--to", "out"},
         1,
         "drive 0 has FAT copies 1 to 2 (0 = consecutive clusters)"},
        {{"recover", image, "--fat", "x", "--to", "out"}, 1, "not 'x': 0 (consecutive clusters) or 1 to"},
    };
    for (const auto& row : cases) {
        std::string shown;
        for (const std::string& arg : row.Args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        const TProgramRun run = RunCli(row.Args, dir);
        EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Err;
        EXPECT_NE(run.Err.find(row.Err), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("disk space"), std::string::npos) << "no cause the program did not see";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "nothing is made for a refused command";
}

TEST(CliMessagesTest, CountsAgreeInNumber) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    const auto dir = MakeTempDir("cli-counts");
    const TProgramRun one =
        RunCli({"recover", disk.string(), "--drive", "0", "Root/Übersicht.txt", "--to", "one"}, dir);
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_NE(one.Out.find(": 1 file saved, 0 failed -> "), std::string::npos) << one.Out;
    EXPECT_NE(one.Out.find("\n1 file saved, 0 failed, 0 damaged, 0 doubtful, 0 fair\n"), std::string::npos)
        << one.Out;
    const TProgramRun many =
        RunCli({"recover", disk.string(), "--drive", "0", "Root/Fotos", "--to", "many"}, dir);
    EXPECT_EQ(many.ExitCode, 0) << many.Err;
    EXPECT_NE(many.Out.find(" files saved, 0 failed, 0 damaged, 0 doubtful, 0 fair\n"), std::string::npos)
        << many.Out;
    EXPECT_EQ(many.Out.find(" 1 files"), std::string::npos) << many.Out;
}

TEST(CliMessagesTest, LsShowsAHeaderAndQuotesNamesWithBlanksAtAnEnd) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::filesystem::path image = ToolImage("cli-blank-names.img", R"(
        d="$1"; rm -f "$d"; mkfs.fat -C -F 12 --invariant -i 1234ABCD "$d" 1024 >/dev/null
        printf 'DEFAULT_CODEPAGE=1252\n' > "$d.rc"; export MTOOLSRC="$d.rc" MTOOLS_SKIP_CHECK=1
        printf 'x\n' > "$d.txt"; mcopy -i "$d" "$d.txt" "::  two blanks.txt"; mcopy -i "$d" "$d.txt" ::PLAIN.TXT
        rm -f "$d.rc" "$d.txt")");
    const auto dir = MakeTempDir("cli-ls");
    const TProgramRun run = RunCli({"ls", image.string(), "Root"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out.rfind("DRIVE TYPE         SIZE  CONDITION MODIFIED             PATH\n", 0), 0u)
        << run.Out;
    EXPECT_NE(run.Out.find("  \"Root/  two blanks.txt\"\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("  Root/PLAIN.TXT\n"), std::string::npos) << run.Out;
    // JSON lines carry no header.
    const TProgramRun json = RunCli({"ls", image.string(), "Root", "--json"}, dir);
    EXPECT_EQ(json.Out.rfind("{", 0), 0u) << json.Out;
}

TEST(CliMessagesTest, LongNamesOfUpTo255CharactersAreListedAndSavedWhole) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    // 19 and 20 long-name records: 240 and 255 characters.
    const std::string name240 = std::string(236, 'a') + ".txt";
    const std::string name255 = std::string(251, 'b') + ".txt";
    const std::filesystem::path image = ToolImage("cli-long-names.img", R"(
        d="$1"; rm -f "$d"; mkfs.fat -C -F 12 --invariant -i 1234ABCE "$d" 1024 >/dev/null
        printf 'DEFAULT_CODEPAGE=1252\n' > "$d.rc"; export MTOOLSRC="$d.rc" MTOOLS_SKIP_CHECK=1
        printf 'long one\n' > "$d.txt"
        mcopy -i "$d" "$d.txt" "::$(printf 'a%.0s' $(seq 236)).txt"
        mcopy -i "$d" "$d.txt" "::$(printf 'b%.0s' $(seq 251)).txt"
        rm -f "$d.rc" "$d.txt")");
    const auto dir = MakeTempDir("cli-long");
    const TProgramRun ls = RunCli({"ls", image.string(), "Root", "--json"}, dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    for (const std::string& name : {name240, name255}) {
        SCOPED_TRACE(name.size());
        EXPECT_NE(ls.Out.find("\"Root/" + name + "\""), std::string::npos) << ls.Out;
    }
    const TProgramRun saved = RunCli({"recover", image.string(), "--to", "out"}, dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    EXPECT_EQ(ReadFile(dir / "out" / "0" / "Root" / name240), "long one\n");
    EXPECT_EQ(ReadFile(dir / "out" / "0" / "Root" / name255), "long one\n");
}

TEST(CliMessagesTest, AFolderWhoseSafeNameAFileTookIsNumberedAndKeepsItsFiles) {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mmd")) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    // A damaged root: the file whose long name is "aa:bb-cc-dd" (patched) is listed and saved as
    // "aa_bb-cc-dd", and then comes the folder aa_bb-cc-dd.
    const std::filesystem::path image = ToolImage("cli-name-clash-v3.img", R"SH(
        d="$1"; rm -f "$d"; mkfs.fat -C -F 12 --invariant -i 1234ABCF "$d" 1024 >/dev/null
        printf 'DEFAULT_CODEPAGE=1252\n' > "$d.rc"; export MTOOLSRC="$d.rc" MTOOLS_SKIP_CHECK=1
        printf 'the file\n' > "$d.f"; printf 'inside\n' > "$d.g"
        mcopy -i "$d" "$d.f" ::aa-bb-cc-dd; mmd -i "$d" ::aa_bb-cc-dd; mcopy -i "$d" "$d.g" ::aa_bb-cc-dd/inner.txt
        python3 -c "import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); i=b.index(b'a\0a\0-\0b\0'); b[i+4]=0x3A; open(p,'wb').write(b)" "$d"
        rm -f "$d.rc" "$d.f" "$d.g")SH");
    const auto dir = MakeTempDir("cli-clash");
    const TProgramRun run = RunCli({"recover", image.string(), "--to", "out"}, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    const std::filesystem::path root = dir / "out" / "0" / "Root";
    ASSERT_TRUE(std::filesystem::is_regular_file(root / "aa_bb-cc-dd"));
    EXPECT_EQ(ReadFile(root / "aa_bb-cc-dd"), "the file\n");
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.is_directory() && entry.path().filename().string().rfind("aa_bb-cc-dd", 0) == 0) {
            // mtools writes the short name alone or with a lower-case long name, by its locale.
            const std::filesystem::path inner = std::filesystem::exists(entry.path() / "inner.txt")
                                                    ? entry.path() / "inner.txt"
                                                    : entry.path() / "INNER.TXT";
            EXPECT_EQ(ReadFile(inner), "inside\n");
            found = true;
        }
    }
    EXPECT_TRUE(found) << "the folder was saved under a numbered name";
}

TEST(CliMessagesTest, LsJsonNamesThePathRecoverWritesEachFileTo) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    const auto dir = MakeTempDir("cli-saved-path");
    const TProgramRun ls = RunCli({"ls", disk.string(), "-r", "--json"}, dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    const TProgramRun saved = RunCli({"recover", disk.string(), "--to", "out"}, dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    std::size_t files = 0;
    std::size_t start = 0;
    while (start < ls.Out.size()) {
        std::size_t end = ls.Out.find('\n', start);
        end = end == std::string::npos ? ls.Out.size() : end;
        const std::string line = ls.Out.substr(start, end - start);
        start = end + 1;
        if (line.find("\"type\":\"file\"") == std::string::npos) {
            continue;
        }
        const std::size_t key = line.find("\"saved_path\":\"");
        ASSERT_NE(key, std::string::npos) << line;
        const std::size_t from = key + 14;
        const std::string path = line.substr(from, line.find('"', from) - from);
        SCOPED_TRACE(path);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / path));
        ++files;
    }
    EXPECT_GT(files, 20u) << "live and deleted files of both partitions";
}

} // namespace
} // namespace recovery::test
