// recovery-cli ls and recover, run as a program on the bundled sample disk, on FAT fixtures and on the
// FAT images of the shared corpus: every live and deleted file comes back byte-identical at its path and
// under its long name, listings agree with Sleuth Kit's fls, the source never changes, a non-empty
// target is refused, failed files are named on stderr with exit code 2, and an encrypted NTFS file is
// named as saved in its raw export form.
#include "core/startup/Format.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

std::string Lower(std::string Text) {
    for (char& c : Text) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return Text;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& Line, char Separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(Line);
    while (std::getline(stream, part, Separator)) {
        parts.push_back(part);
    }
    return parts;
}

// The regular files below Folder by their lower-case relative path ("fotos/café de flore.jpg").
std::map<std::string, std::filesystem::path> SavedFiles(const std::filesystem::path& Folder) {
    std::map<std::string, std::filesystem::path> files;
    std::error_code error;
    if (!std::filesystem::is_directory(Folder, error)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
        if (entry.is_regular_file()) {
            files[Lower(std::filesystem::relative(entry.path(), Folder).string())] = entry.path();
        }
    }
    return files;
}

// One line of `ls -r --json`: the fields the tests compare.
struct TLsLine {
    int Drive = 0;
    std::string Path;
    std::string Type;
    bool Deleted = false;
    std::int64_t FirstCluster = 0;
};

std::vector<TLsLine> ParseLs(const std::string& Out) {
    std::vector<TLsLine> items;
    const std::regex object(
        "\\{\"drive\":(\\d+),\"path\":\"((?:[^\"\\\\]|\\\\.)*)\",\"type\":\"(\\w+)\",\"size\":\\d+,"
        "\"deleted\":(true|false),\"lost\":(?:true|false),\"condition\":\"\\w+\","
        "\"first_cluster\":(\\d+),");
    for (const std::string& line : Lines(Out)) {
        std::smatch match;
        if (std::regex_search(line, match, object)) {
            items.push_back(
                {std::stoi(match[1]), match[2], match[3], match[4] == "true", std::stoll(match[5])});
        }
    }
    return items;
}

class RecoverCommandTest : public ::testing::Test {
protected:
    std::filesystem::path Dir = MakeTempDir("cli-recover");
};

TEST_F(RecoverCommandTest, TheSampleDiskComesBackWholeAndTheSourceStaysAsItWas) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or python3 missing";
    }
    const std::string before = Sha256Of(disk);
    const TProgramRun ls = RunCli({"ls", disk.string(), "-r", "--json"}, Dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    const TProgramRun run = RunCli({"recover", disk.string(), "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Sha256Of(disk), before) << "ls and recover only read the source";

    std::ifstream manifest(disk.parent_path() / "sample-disk.manifest");
    std::string line;
    int checked = 0;
    std::map<std::string, std::map<std::string, std::filesystem::path>> saved;
    while (std::getline(manifest, line)) {
        const std::vector<std::string> fields = Split(line, '\t');
        ASSERT_EQ(fields.size(), 5u) << line;
        const bool deleted = fields[1] == "deleted";
        const std::string root = fields[0] + "/" + (deleted ? "Deleted" : "Root");
        if (saved.count(root) == 0) {
            saved[root] = SavedFiles(Dir / "out" / root);
        }
        std::string path = Lower(fields[2]);
        auto found = saved[root].find(path);
        if (found == saved[root].end() && deleted) {
            // A deleted short name has lost its first character: it shows as the DeletedChar "_".
            const std::size_t leaf = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
            path[leaf] = '_';
            found = saved[root].find(path);
        }
        ASSERT_NE(found, saved[root].end()) << line;
        EXPECT_EQ(Sha256Of(found->second), fields[4]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 20);

    // Again into the same folder: refused, unless --overwrite.
    const TProgramRun again = RunCli({"recover", disk.string(), "--to", (Dir / "out").string()}, Dir);
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_NE(again.Err.find("not empty"), std::string::npos) << again.Err;
    const TProgramRun overwrite = RunCli(
        {"--overwrite", "recover", disk.string(), "--drive", "1", "--to", (Dir / "out").string()}, Dir);
    EXPECT_EQ(overwrite.ExitCode, 0) << overwrite.Err;
    EXPECT_EQ(SavedFiles(Dir / "out" / "1" / "Root").size(), saved["1/Root"].size())
        << "files are replaced, not doubled";

    // One item by its path.
    const TProgramRun one = RunCli(
        {"recover", disk.string(), "--drive", "0", "Deleted/Familie", "--to", (Dir / "one").string()}, Dir);
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(SavedFiles(Dir / "one" / "0" / "Deleted").size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(Dir / "one" / "0" / "Deleted" / "Familie" / "Hochzeit Anna & Jörg" /
                                        "Tischordnung.txt"));
    EXPECT_EQ(RunCli({"recover", disk.string(), "Root/nothing here", "--to", (Dir / "none").string()}, Dir)
                  .ExitCode,
              1);
    EXPECT_EQ(RunCli({"ls", disk.string(), "--drive", "7"}, Dir).ExitCode, 1);
    // The image itself is no target.
    const TProgramRun self = RunCli({"recover", disk.string(), "--to", disk.string()}, Dir);
    EXPECT_EQ(self.ExitCode, 1) << self.Err;
    EXPECT_EQ(Sha256Of(disk), before);
}

TEST_F(RecoverCommandTest, ListingsAgreeWithFls) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty() || !HaveTool("fls")) {
        GTEST_SKIP() << "tools missing";
    }
    const TProgramRun ls = RunCli({"ls", disk.string(), "-r", "--json"}, Dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    const std::vector<TLsLine> items = ParseLs(ls.Out);
    const std::int64_t offsets[] = {2048, 2048 + 163840};
    for (int drive = 0; drive < 2; ++drive) {
        SCOPED_TRACE(drive);
        const TProgramRun fls =
            RunProgram("/bin/sh", {"-c", "PATH=/usr/bin:/bin fls -r -p -o " + std::to_string(offsets[drive]) +
                                             " '" + disk.string() + "'"});
        ASSERT_EQ(fls.ExitCode, 0) << fls.Err;
        std::set<std::string> expected;
        const std::regex entry("^([rd])/[rd] (\\* )?\\d+:\t(.*)$");
        for (const std::string& line : Lines(fls.Out)) {
            std::smatch match;
            if (std::regex_match(line, match, entry) && match[3].str()[0] != '$' &&
                match[3].str().find("(Volume Label Entry)") == std::string::npos) {
                expected.insert(std::string(match[2].matched ? "Deleted/" : "Root/") +
                                (match[1] == "d" ? "dir " : "file ") + Lower(match[3]));
            }
        }
        std::set<std::string> listed;
        for (const TLsLine& item : items) {
            // Folders of the Deleted view that are not deleted only lead to deleted files.
            if (item.Drive != drive || item.Path.find('/') == std::string::npos ||
                (item.Path.rfind("Deleted/", 0) == 0 && !item.Deleted)) {
                continue;
            }
            const std::size_t slash = item.Path.find('/');
            listed.insert(item.Path.substr(0, slash + 1) + item.Type.substr(0, 4) +
                          (item.Type == "dir" ? " " : " ") + Lower(item.Path.substr(slash + 1)));
        }
        // fls lists the entries of a deleted folder as deleted too; its live folders as live.
        std::vector<std::string> onlyListed;
        std::vector<std::string> onlyFls;
        std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(),
                            std::back_inserter(onlyListed));
        std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(),
                            std::back_inserter(onlyFls));
        EXPECT_TRUE(onlyListed.empty()) << ::testing::PrintToString(onlyListed);
        EXPECT_TRUE(onlyFls.empty()) << ::testing::PrintToString(onlyFls);
        EXPECT_GT(listed.size(), 10u);
    }
}

TEST_F(RecoverCommandTest, AFailedFileIsNamedAndTheRunGoesOn) {
    const std::filesystem::path fixture = FatFixtureImage(16);
    if (fixture.empty()) {
        GTEST_SKIP() << "tools missing";
    }
    const TProgramRun ls = RunCli({"ls", fixture.string(), "-r", "--json"}, Dir);
    std::int64_t first = 0;
    for (const TLsLine& item : ParseLs(ls.Out)) {
        if (item.Path == "Root/Blåbærsyltetøy oppskrift.txt") {
            first = item.FirstCluster;
        }
    }
    ASSERT_GT(first, 1);
    // The chain of the 3000-byte file (6 clusters) loops back from its third cluster, in both FATs.
    std::vector<std::uint8_t> image = LoadImage(fixture);
    const std::size_t reserved = static_cast<std::size_t>(image[14] | (image[15] << 8));
    const std::size_t fatSize = static_cast<std::size_t>(image[22] | (image[23] << 8));
    for (std::size_t copy = 0; copy < 2; ++copy) {
        const std::size_t at = (reserved + copy * fatSize) * 512 + static_cast<std::size_t>(first + 2) * 2;
        image[at] = static_cast<std::uint8_t>(first & 0xFF);
        image[at + 1] = static_cast<std::uint8_t>(first >> 8);
    }
    const std::filesystem::path looped = Dir / "looped.img";
    WriteFile(looped, std::string(image.begin(), image.end()));
    const TProgramRun run = RunCli({"recover", looped.string(), "--to", (Dir / "out").string()}, Dir);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_NE(run.Err.find("failed: "), std::string::npos);
    EXPECT_NE(run.Err.find("Blåbærsyltetøy oppskrift.txt: cluster chain loops"), std::string::npos)
        << run.Err;
    EXPECT_TRUE(std::filesystem::exists(Dir / "out" / "0" / "Root" / "Bilder" / "Ferie på stranda.jpg"))
        << "the other files are saved";
    EXPECT_TRUE(
        std::filesystem::exists(Dir / "out" / "0" / "Deleted" / "Gammelt arkiv" / "Kvittering 2019.pdf"));
}

TEST_F(RecoverCommandTest, CorpusImagesComeBackAsIcatExtractsThem) {
    if (!std::filesystem::exists(CorpusDir() / "fat")) {
        GTEST_SKIP() << "no corpus";
    }
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "fat")) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".sha256.txt";
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string imageName = name.substr(0, name.size() - suffix.size());
        const std::filesystem::path image = CorpusImage("fat/" + imageName);
        if (image.empty() || !std::filesystem::exists(image)) {
            continue; // the .tgz images are left to the slower tests
        }
        SCOPED_TRACE(imageName);
        ++images;
        const std::string before = Sha256Of(image);
        const std::filesystem::path out = Dir / imageName;
        const TProgramRun run = RunCli({"recover", image.string(), "--to", out.string()}, Dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(Sha256Of(image), before);
        std::map<std::string, std::map<std::string, std::filesystem::path>> saved;
        for (const std::string& line : Lines(ReadFile(entry.path()))) {
            const std::vector<std::string> fields = Split(line, '\t');
            if (line.empty() || line[0] == '#' || fields.size() < 4 ||
                fields[1].find("(Volume Label Entry)") != std::string::npos) {
                continue;
            }
            std::string path = fields[1];
            const std::string mark = " (deleted)";
            const bool deleted =
                path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0;
            if (deleted) {
                path.resize(path.size() - mark.size());
            }
            bool found = false;
            for (const auto& drive : std::filesystem::directory_iterator(out)) {
                const std::string key = drive.path().string() + (deleted ? "/Deleted" : "/Root");
                if (saved.count(key) == 0) {
                    saved[key] = SavedFiles(key);
                }
                const auto it = saved[key].find(Lower(path));
                found = found || (it != saved[key].end() && Sha256Of(it->second) == fields[3]);
            }
            EXPECT_TRUE(found) << line;
        }
    }
    EXPECT_GT(images, 10);
}

// A volume written by ntfs-3g holding one plain file and one encrypted file (written raw with efs_raw, its
// $EFS metadata set from user.ntfs.efsinfo, so the volume holds it as Windows would).
std::filesystem::path EncryptedNtfsImage() {
    if (!HaveTool("mkntfs") || !HaveTool("ntfs-3g") || !HaveTool("setfattr") || !HaveTool("python3") ||
        !HaveTool("mountpoint") || !FuseMountsWork()) {
        return {};
    }
    return ToolImage("ntfs-encrypted.img", R"SH(
img="$1"
truncate -s 16M "$img"
mkntfs -F -Q -q -c 4096 -L SECRET "$img" >/dev/null 2>&1
mnt=$(mktemp -d)
ntfs-3g -o efs_raw,no_detach "$img" "$mnt" 2>/dev/null & pid=$!
trap 'fusermount -u "$mnt" 2>/dev/null; wait $pid 2>/dev/null; rmdir "$mnt"' EXIT
n=0; until mountpoint -q "$mnt"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done
python3 - "$mnt" "$img.efs" <<'PY'
import os, sys
root, efsfile = sys.argv[1], sys.argv[2]
open(os.path.join(root, "plain.txt"), "wb").write(b"nothing secret here\n" * 300)
data = bytes((i * 31 + 7) & 0xFF for i in range(10000))
pad = (512 - len(data) % 512) % 512
open(os.path.join(root, "secret.bin"), "wb").write(data + bytes(pad) + pad.to_bytes(2, "little"))
efs = bytearray(bytes((i * 13) & 0xFF for i in range(256))); efs[0:4] = (256).to_bytes(4, "little")
open(efsfile, "w").write("0x" + efs.hex())
PY
setfattr -n user.ntfs.efsinfo -v "$(cat "$img.efs")" "$mnt/secret.bin"
rm -f "$img.efs"
)SH");
}

TEST_F(RecoverCommandTest, AnEncryptedNtfsFileIsSavedAsItsRawExportAndSaysSo) {
    const std::filesystem::path image = EncryptedNtfsImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g, setfattr, python3 or /dev/fuse missing";
    }
    const std::filesystem::path out = Dir / "out";
    const TProgramRun run = RunCli({"recover", image.string(), "--to", out.string()}, Dir);
    EXPECT_EQ(run.ExitCode, 0) << "an encrypted file exported whole is no failure: " << run.Err;
    const std::filesystem::path root = out / "0" / "Root";
    const std::filesystem::path exported = root / "secret.bin.$efs";
    EXPECT_NE(run.Err.find("encrypted: " + (root / "secret.bin").string() + ": saved as its raw export " +
                           exported.string() + " (cannot be decrypted here)"),
              std::string::npos)
        << run.Err;
    EXPECT_TRUE(std::filesystem::exists(exported));
    EXPECT_FALSE(std::filesystem::exists(root / "secret.bin"));
    EXPECT_EQ(ReadFile(root / "plain.txt").size(), 6000u);
    EXPECT_NE(run.Out.find("2 files saved, 0 failed, 0 damaged"), std::string::npos) << run.Out;
}

} // namespace
} // namespace recovery::test
