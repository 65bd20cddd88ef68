// recovery-cli carve on a 64 MiB image of random sectors holding real files at known sectors: every
// file comes back byte-identical under its type folder (the Office document typed from its entries),
// --spec-sizes keeps the scan's sizes, --types limits the finds, a saved session reloads to the same
// items, and the source never changes.
#include "tests/support/CarveFixture.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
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

class CarveCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixture = CarveFixture();
        if (Fixture.empty()) {
            GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is needed for the fixture files";
        }
        Image = Fixture / "image.img";
        Manifest = CarveManifest();
        ASSERT_FALSE(Manifest.empty());
        Dir = MakeTempDir("carve");
    }

    std::filesystem::path Fixture, Image, Dir;
    std::vector<TPlacedFile> Manifest;
};

TEST_F(CarveCommandTest, SavesEveryFileByteIdentical) {
    const std::string before = Sha256Of(Image);
    const TProgramRun run = RunCli({"carve", Image.string(), "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    for (const TPlacedFile& file : Manifest) {
        SCOPED_TRACE(file.Name);
        // The Office document is typed from its entries and saved under its own type.
        const std::string type = file.Name == "letter.docx" ? "DOCX" : file.Type;
        const std::filesystem::path saved =
            Dir / "out" / type / ("sector " + std::to_string(file.Sector) + "." + type);
        ASSERT_TRUE(std::filesystem::exists(saved));
        EXPECT_EQ(Sha256Of(saved), file.Sha256);
    }
    EXPECT_EQ(Sha256Of(Image), before);
}

// Without any volume the full lost-drive scan finds the same files through its signature analyser:
// one raw drive whose files save byte-identical.
TEST_F(CarveCommandTest, TheFullScanFindsTheFilesBySignature) {
    const TProgramRun scan = RunCli({"scan", Image.string(), "--full", "--json"}, Dir);
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    EXPECT_NE(scan.Out.find("\"fs\":\"RawFS\""), std::string::npos) << scan.Out;
    const TProgramRun run =
        RunCli({"recover", Image.string(), "--scan", "full", "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    for (const TPlacedFile& file : Manifest) {
        SCOPED_TRACE(file.Name);
        const std::string type = file.Name == "letter.docx" ? "DOCX" : file.Type;
        EXPECT_EQ(Sha256Of(Dir / "out" / "0" / "Root" / type /
                           ("sector " + std::to_string(file.Sector) + "." + type)),
                  file.Sha256);
    }
}

// The scan's own sizes: a file runs to the next find, (next start - start + 1) sectors.
TEST_F(CarveCommandTest, SpecSizesRunToTheNextFind) {
    const TProgramRun run =
        RunCli({"carve", Image.string(), "--spec-sizes", "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    for (std::size_t i = 0; i + 1 < Manifest.size(); ++i) {
        const TPlacedFile& file = Manifest[i];
        if (file.Type != "JPG" && file.Type != "PNG" && file.Type != "GIF") {
            continue;
        }
        SCOPED_TRACE(file.Name);
        const std::filesystem::path saved =
            Dir / "out" / file.Type / ("sector " + std::to_string(file.Sector) + "." + file.Type);
        const std::vector<std::uint8_t> bytes = ReadBytes(saved);
        const std::vector<std::uint8_t> original = ReadBytes(Fixture / "files" / file.Name);
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), (Manifest[i + 1].Sector - file.Sector + 1) * 512);
        ASSERT_GE(bytes.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.end(), bytes.begin()));
    }
}

TEST_F(CarveCommandTest, ListsFindsAndReloadsThemFromASession) {
    const std::filesystem::path session = Dir / "carve.ses";
    const TProgramRun run =
        RunCli({"--save-session", session.string(), "carve", Image.string(), "--types", "png,docx"}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::set<std::string> paths;
    for (const std::string& line : Lines(run.Out)) {
        const std::size_t at = line.find("\"path\":\"");
        ASSERT_NE(at, std::string::npos) << line;
        paths.insert(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    // PNG and, for DOCX, the ZIP signature: the archive, the document and a local header inside it.
    std::set<std::string> expected;
    for (const TPlacedFile& file : Manifest) {
        if (file.Type == "PNG") {
            expected.insert("Root/PNG/sector " + std::to_string(file.Sector) + ".PNG");
        } else if (file.Name == "letter.docx") {
            expected.insert("Root/DOCX/sector " + std::to_string(file.Sector) + ".DOCX");
        } else if (file.Name == "archive.zip") {
            expected.insert("Root/ZIP/sector " + std::to_string(file.Sector) + ".ZIP");
        }
    }
    for (const std::string& path : expected) {
        EXPECT_EQ(paths.count(path), 1u) << path;
    }
    for (const std::string& path : paths) {
        EXPECT_TRUE(path.starts_with("Root/PNG/") || path.starts_with("Root/ZIP/") ||
                    path.starts_with("Root/DOCX/"))
            << path;
    }

    const TProgramRun listed = RunCli({"--session", session.string(), "ls", "--json", "-r", "Root"}, Dir);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    std::set<std::string> reloaded;
    for (const std::string& line : Lines(listed.Out)) {
        if (line.find("\"type\":\"file\"") == std::string::npos) {
            continue;
        }
        const std::size_t at = line.find("\"path\":\"");
        reloaded.insert(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    EXPECT_EQ(reloaded, paths);

    const TProgramRun drives = RunCli({"--session", session.string(), "drives", "--json"}, Dir);
    EXPECT_NE(drives.Out.find("\"fs\":\"RawFS\""), std::string::npos) << drives.Out;
}

TEST_F(CarveCommandTest, RangeAndRefusals) {
    const TPlacedFile& first = Manifest.front();
    const TProgramRun one = RunCli({"carve", Image.string(), "--first", std::to_string(first.Sector),
                                    "--last", std::to_string(first.Sector + 10)},
                                   Dir);
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(Lines(one.Out).size(), 1u) << one.Out;
    EXPECT_NE(one.Out.find("sector " + std::to_string(first.Sector) + "." + first.Type), std::string::npos);

    EXPECT_EQ(RunCli({"carve", (Dir / "missing.img").string()}, Dir).ExitCode, 4);
    EXPECT_EQ(RunCli({"carve", Image.string(), "--first", "x"}, Dir).ExitCode, 1);
    EXPECT_EQ(RunCli({"carve", Image.string(), "--first", "999999999"}, Dir).ExitCode, 1);
    EXPECT_EQ(RunCli({"carve", Image.string(), "--bogus"}, Dir).ExitCode, 1);
    const TProgramRun none = RunCli({"carve", Image.string(), "--last", "100"}, Dir);
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_NE(none.Out.find("no files found"), std::string::npos);
}

} // namespace
} // namespace recovery::test
