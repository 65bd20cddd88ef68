// The OEM configuration's byte cipher, its file stream and the in-memory ini over it, and what the
// build stages: an enciphered "oemconfig.ini" without its plain keys that the tool turns back into the
// plain file the build filled.
#include "core/config/EncryptedIniFile.h"

#include "core/config/ConfigFile.h"
#include "tests/config/ConfigFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

TEST(CryptedFileStreamTest, BytesFollowTheDocumentedFormulas) {
    const TOemCipherKeys keys{0x5A, 0x3D};
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(DecipherOemByte(byte, keys), static_cast<std::uint8_t>((b ^ 0x5Au) - 0x3Du));
        EXPECT_EQ(EncipherOemByte(byte, keys), static_cast<std::uint8_t>(((b + 0x3Du) & 0xFFu) ^ 0x5Au));
        EXPECT_EQ(DecipherOemByte(EncipherOemByte(byte, keys), keys), byte);
    }
}

TEST(CryptedFileStreamTest, WritingEnciphersACopyAndReadingDeciphers) {
    const auto dir = MakeTempDir("crypt");
    const TOemCipherKeys keys{0x11, 0x22};
    std::vector<std::uint8_t> plain = {'[', 'm', 'a', 'i', 'n', ']', 0, 0xFF, '\n'};
    const std::vector<std::uint8_t> original = plain;
    {
        TCryptedFileStream out(dir / "x.ini", TCryptedFileStream::TMode::Create, keys);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(out.Write(plain));
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(plain, original);
    const std::string stored = ReadFile(dir / "x.ini");
    ASSERT_EQ(stored.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(stored[i]), EncipherOemByte(plain[i], keys)) << i;
    }
    TCryptedFileStream in(dir / "x.ini", TCryptedFileStream::TMode::Read, keys);
    std::vector<std::uint8_t> back(32);
    back.resize(in.Read(back));
    EXPECT_EQ(back, original);
}

TEST(EncryptedIniFileTest, ReadsTheDecipheredIniWithoutRegardToCase) {
    const auto dir = MakeTempDir("oem-ini");
    ASSERT_TRUE(
        WriteCryptedFile(dir / "oemconfig.ini", "[Main]\r\nProductName=Test\r\nstartupwidth=1024\r\n").Ok());
    TEncryptedIniFile ini(dir / "oemconfig.ini");
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("main", "productname", ""), "Test");
    EXPECT_EQ(ini.ReadInteger("MAIN", "StartupWidth", 0), 1024);
    EXPECT_EQ(ini.ReadBool("main", "missing", true), true);

    // A plain file saved with a UTF-8 byte-order mark before it was enciphered reads the same.
    ASSERT_TRUE(WriteCryptedFile(dir / "bom.ini", "\xEF\xBB\xBF[main]\nproductname=Marked\n").Ok());
    EXPECT_EQ(TEncryptedIniFile(dir / "bom.ini").ReadString("main", "productname", ""), "Marked");
}

TEST(EncryptedIniFileTest, MissingPlainAndGarbageFilesAnswerWithDefaults) {
    const auto dir = MakeTempDir("oem-bad");
    // A plain (not enciphered) file, random bytes, an empty file, a folder, and no file at all.
    WriteFile(dir / "plain.ini", "[main]\nproductname=Plain\n");
    std::string garbage;
    for (int i = 0; i < 3000; ++i) {
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    WriteFile(dir / "garbage.ini", garbage);
    WriteFile(dir / "empty.ini", "");
    std::filesystem::create_directories(dir / "folder.ini");
    for (const char* name : {"plain.ini", "garbage.ini", "empty.ini", "folder.ini", "none.ini"}) {
        SCOPED_TRACE(name);
        TEncryptedIniFile ini(dir / name);
        EXPECT_EQ(ini.ReadString("main", "productname", "default"), "default");
        EXPECT_EQ(ini.ReadInteger("main", "startupwidth", 800), 800);
    }
    EXPECT_FALSE(TEncryptedIniFile(dir / "none.ini").Loaded());
    EXPECT_FALSE(TEncryptedIniFile(dir / "none.ini").LoadError().empty());
}

TEST(EncryptedIniFileTest, TheStagedConfigurationIsEncipheredAndTheToolRestoresIt) {
    const std::filesystem::path staged = std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "oemconfig.ini";
    const std::filesystem::path plainFile = test::BuildPath("data/oemconfig.plain.ini");
    const std::string enciphered = ReadFile(staged);
    const std::string plain = ReadFile(plainFile);
    ASSERT_FALSE(enciphered.empty());
    ASSERT_FALSE(plain.empty());
    // The build filled the template's placeholders.
    EXPECT_NE(plain.find("oemlibname=brandset.so"), std::string::npos);
    EXPECT_EQ(plain.find('@'), std::string::npos);
    for (const char* key : {"[main]", "productname", "oemlibname", "regkey", "brandset", "libspecific"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(plain.find(key), std::string::npos);
        EXPECT_EQ(enciphered.find(key), std::string::npos);
    }

    const auto dir = MakeTempDir("oemcrypt");
    const test::TProgramRun run = test::RunProgram(
        test::BuildPath("tools/oemcrypt"), {"decipher", staged.string(), (dir / "back.ini").string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadFile(dir / "back.ini"), plain);
    // And the program reads the staged file as the plain one says.
    TEncryptedIniFile ini(staged);
    EXPECT_EQ(ini.ReadString("main", "oemlibname", ""), "brandset.so");
}

} // namespace
} // namespace recovery
