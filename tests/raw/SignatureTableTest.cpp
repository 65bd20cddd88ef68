#include "core/raw/SignatureTable.h"

#include "core/raw/FileSigDataBase.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace recovery {
namespace {

std::string Errors(const std::string& Text) {
    const TSignatureTable table = ParseSignatureTable(Text);
    std::vector<TSignatureTableError> errors = table.Errors;
    if (errors.empty()) {
        errors = CheckSignatureTable(table.Entries);
    }
    std::string all;
    for (const TSignatureTableError& error : errors) {
        all += std::to_string(error.Line) + ": " + error.Message + "\n";
    }
    return all;
}

TEST(SignatureTable, ReadsEveryColumn) {
    const TSignatureTable table = ParseSignatureTable(
        "# comment\n\nBMP | Windows bitmap | 424D@0 00000000@6 28@0x0E | 64K | 4le@2*2+0x10\n"
        "WAV | wave | 52494646@0 57415645@8 | 3M | 4@4-8\n"
        "PNG | png | 89504E47@0 | - | -\n");
    ASSERT_TRUE(table.Errors.empty());
    ASSERT_EQ(table.Entries.size(), 3u);
    const TFileSig& bmp = table.Entries[0].Sig;
    EXPECT_EQ(table.Entries[0].Line, 3);
    EXPECT_EQ(bmp.Extension, "BMP");
    EXPECT_EQ(bmp.Text2, "Windows bitmap");
    EXPECT_EQ(bmp.Pattern[0].Data, (std::vector<std::uint8_t>{0x42, 0x4D}));
    EXPECT_EQ(bmp.Pattern[1].Offset, 6);
    EXPECT_EQ(bmp.Pattern[2].Offset, 14);
    EXPECT_EQ(bmp.DefaultSize, 65536);
    EXPECT_EQ(bmp.SizeFieldWidth, 4);
    EXPECT_EQ(bmp.SizeFieldOffset, 2);
    EXPECT_EQ(bmp.SizeMultiplier, 2);
    EXPECT_EQ(bmp.SizeAddend, 16);
    const TFileSig& wav = table.Entries[1].Sig;
    EXPECT_EQ(wav.DefaultSize, 3 * 1024 * 1024);
    EXPECT_EQ(wav.SizeMultiplier, 1);
    EXPECT_EQ(wav.SizeAddend, -8);
    EXPECT_EQ(table.Entries[2].Sig.SizeFieldWidth, 0);
    EXPECT_EQ(table.Entries[2].Sig.DefaultSize, 0);
}

// Each row breaks one rule of a valid table; the check names the line and the reason.
TEST(SignatureTable, RefusedTables) {
    const std::string good = "JPG | jpeg | FFD8FF@0 | - | -\n";
    struct TCase {
        const char* Name;
        std::string Line;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {"four columns", "PNG | png | 89504E47@0 | -", "2: needs 5 columns"},
        {"no pattern", "PNG | png |  | - | -", "2: needs one to three patterns"},
        {"four patterns", "PNG | png | 89@0 50@1 4E@2 47@3 | - | -", "2: needs one to three patterns"},
        {"odd hex", "PNG | png | 89504@0 | - | -", "pairs of hex digits"},
        {"no offset", "PNG | png | 89504E47 | - | -", "has no @offset"},
        {"not hex", "PNG | png | 89ZZ@0 | - | -", "no hex digit"},
        {"negative offset", "PNG | png | 89@-1 | - | -", "inside the first 64 KiB"},
        {"past 64 KiB", "PNG | png | 8950@65535 | - | -", "inside the first 64 KiB"},
        {"lower case", "png | png | 89504E47@0 | - | -", "2: extension 'png' is not 1-8 upper-case"},
        {"nine letters", "PNGPNGPNG | png | 89504E47@0 | - | -", "is not 1-8 upper-case"},
        {"a dot", "P.G | png | 89504E47@0 | - | -", "is not 1-8 upper-case"},
        {"JPEG", "JPEG | jpeg | FFD8FFE0@0 | - | -", "type 'JPEG' must be spelled JPG"},
        {"a JPEG named otherwise", "PIC | jpeg | FFD8FFE1@0 | - | -", "type 'PIC' must be spelled JPG"},
        {"compound file as DOC", "DOC | word | D0CF11E0A1B11AE1@0 | - | -", "type 'DOC' must be spelled MOF"},
        {"TIFF", "TIFF | tiff | 4D4D002A@0 | - | -", "must be spelled TIF"},
        {"a TIFF header named otherwise", "IMG | tiff | 49492A00@0 | - | -", "must be spelled TIF"},
        {"AVI", "DIVX | video | 52494646@0 41564920@8 | - | -", "must be spelled AVI"},
        {"MPEG", "MPEG | video | 000001BA@0 | - | -", "must be spelled MPG"},
        {"PKZIP", "JAR | java | 504B0304@0 | - | -", "must be spelled ZIP"},
        {"ID3", "MPA | audio | 494433@0 | - | -", "must be spelled MP3"},
        {"RAF", "FUJI | raw | 46554A4946494C4D4343442D524157@0 | - | -", "must be spelled RAF"},
        {"X3F", "SIG | raw | 464F5662@0 | - | -", "must be spelled X3F"},
        {"CRW", "CANON | raw | 4949@0 4845415043434452@6 | - | -", "must be spelled CRW"},
        {"big-endian size", "PSD | psd | 38425053@0 | - | 4be@14", "is big-endian"},
        {"width 3", "PSD | psd | 38425053@0 | - | 3@14", "width of 1, 2 or 4"},
        {"size field past 64 KiB", "PSD | psd | 38425053@0 | - | 4@65533", "offset inside the first 64 KiB"},
        {"multiplier 0", "PSD | psd | 38425053@0 | - | 4@4*0", "multiplier of at least 1"},
        {"default size 0", "PSD | psd | 38425053@0 | 0 | -", "default size"},
        {"default size 2 GiB", "PSD | psd | 38425053@0 | 2048M | -", "default size"},
        {"same patterns twice", "JPX | jpeg | FFD8FF@0 | - | -", "same patterns as line 1"},
        {"hidden behind a shorter prefix", "JPX | jpeg | FFD8FFE0@0 | - | -",
         "JPX does not find itself: its probe finds JPG of line 1"},
    };
    EXPECT_EQ(Errors(good), "");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string errors = Errors(good + c.Line + "\n");
        EXPECT_NE(errors.find(c.Error), std::string::npos) << errors;
    }
}

TEST(SignatureTable, ShorterTiffHeaderHidesCr2) {
    const std::string table =
        "TIF | tiff | 49492A00@0 | - | -\nCR2 | canon | 49492A0010000000@0 4352@8 | - | -\n";
    EXPECT_NE(Errors(table).find("2: signature CR2 does not find itself: its probe finds TIF of line 1"),
              std::string::npos);
}

// The probe fills the gaps between patterns with 00 and with FF: a signature sorted earlier that needs
// one of those bytes where the other has a gap hides it for such data, and one of the fills shows it.
TEST(SignatureTable, ProbeFillsGapsBothWays) {
    EXPECT_NE(Errors("PPP | p | 41@0 00@2 | - | -\nSSS | s | 4142@0 43@3 | - | -\n")
                  .find("2: signature SSS does not find itself"),
              std::string::npos);
    EXPECT_NE(Errors("PPP | p | 41@0 FF@2 | - | -\nSSS | s | 4142@0 43@3 | - | -\n")
                  .find("2: signature SSS does not find itself"),
              std::string::npos);
    EXPECT_EQ(Errors("PPP | p | 41@0 7F@2 | - | -\nSSS | s | 4142@0 43@3 | - | -\n"), "");
    // A gap in the earlier signature is no hiding: the longer pattern finds itself.
    EXPECT_EQ(Errors("ZZZ | z | 5A00@0 | - | -\nZZY | y | 5A@0 59@2 | - | -\n"), "");
}

TEST(SignatureTable, ShippedTablePassesAndCompilesToWhatTheBuildStaged) {
    std::ifstream in(std::filesystem::path(RECOVERY_TEST_SOURCE_DIR) / "data" / "signatures.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(Errors(text.str()), "");
    const TSignatureTable table = ParseSignatureTable(text.str());
    std::ifstream staged(std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "filesigs.db", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(staged)),
                                          std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, EncodeFileSigDataBase(SignaturesOf(table.Entries)));
}

TEST(SignatureTable, CompilerFailsOnABrokenTable) {
    const std::filesystem::path dir = test::MakeTempDir("sigcompile");
    std::ofstream(dir / "bad.txt") << "JPG | jpeg | FFD8FF@0 | - | -\nJPEG | jpeg | FFD8FFE0@0 | - | -\n";
    const std::filesystem::path tool = std::filesystem::path(RECOVERY_TEST_TOOLS_DIR) / "sigcompile";
    const test::TProgramRun bad =
        test::RunProgram(tool, {(dir / "bad.txt").string(), (dir / "bad.db").string()});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_NE(bad.Err.find("bad.txt:2: error: type 'JPEG' must be spelled JPG"), std::string::npos)
        << bad.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.db"));

    std::ofstream(dir / "good.txt") << "JPG | jpeg | FFD8FF@0 | - | -\n";
    const test::TProgramRun good =
        test::RunProgram(tool, {(dir / "good.txt").string(), (dir / "good.db").string()});
    EXPECT_EQ(good.ExitCode, 0) << good.Err;
    TFileSigDataBase base;
    EXPECT_EQ(base.Load(dir / "good.db"), TFileSigLoadStatus::Loaded);
    ASSERT_EQ(base.Signatures().size(), 1u);
    EXPECT_EQ(base.Signatures()[0].Extension, "JPG");
}

} // namespace
} // namespace recovery
