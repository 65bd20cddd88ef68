// The raw export format of encrypted files, header by header against the layout the system documents,
// and the raw import's answer where it cannot run.
#include "core/ntfs/EfsRaw.h"

#include "core/startup/ProgramContext.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

std::string Bytes(const std::vector<std::uint8_t>& Header) {
    return std::string(Header.begin(), Header.end());
}

std::uint32_t U32At(const std::string& Text, std::size_t At) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(Text.at(At + i))) << (8 * i);
    }
    return value;
}

std::string Utf16(const char* Text) {
    std::string out;
    for (std::size_t i = 0; Text[i] != '\0'; ++i) {
        out += Text[i];
        out += '\0';
    }
    return out;
}

TEST(EfsRawTest, TheFixedHeadersHaveTheirLengthsSignaturesAndNames) {
    EXPECT_EQ(Bytes(ntfs::EfsFileHeader()),
              std::string("\x00\x01\x00\x00", 4) + Utf16("ROBS") + std::string(8, '\0'));
    const std::string metadata = Bytes(ntfs::EfsMetadataHeaders(344));
    ASSERT_EQ(metadata.size(), 46u);
    EXPECT_EQ(metadata.substr(0, 30), std::string("\x1e\x00\x00\x00", 4) + Utf16("NTFS") +
                                          std::string(12, '\0') + std::string("\x02\x00\x00\x00\x10\x19", 6));
    EXPECT_EQ(U32At(metadata, 30), 344u + 16);
    EXPECT_EQ(metadata.substr(34), Utf16("GURE") + std::string(4, '\0'));
    EXPECT_EQ(Bytes(ntfs::EfsDataStreamHeader()), std::string("\x2a\x00\x00\x00", 4) + Utf16("NTFS") +
                                                      std::string(12, '\0') +
                                                      std::string("\x0e\x00\x00\x00", 4) + Utf16("::$DATA"));
}

TEST(EfsRawTest, ADataBlockHeaderCarriesItsNumberAndItsLengths) {
    struct TRow {
        std::uint32_t Number;
        std::uint32_t Bytes;
    };
    for (const TRow row : {TRow{0, 65536}, TRow{1, 65536}, TRow{2, 18928}, TRow{70000, 1}}) {
        SCOPED_TRACE(row.Number);
        const std::string header = Bytes(ntfs::EfsDataBlockHeader(row.Number, row.Bytes));
        ASSERT_EQ(header.size(), ntfs::EfsBlockHeaderBytes);
        EXPECT_EQ(U32At(header, 0), row.Bytes + 470);
        EXPECT_EQ(header.substr(4, 8), Utf16("GURE"));
        EXPECT_EQ(header.substr(12, 6), std::string(6, '\0'));
        EXPECT_EQ(U32At(header, 18), row.Number);
        EXPECT_EQ(header.substr(22, 2), std::string(2, '\0'));
        EXPECT_EQ(U32At(header, 24), 454u);
        EXPECT_EQ(U32At(header, 28), row.Bytes);
        EXPECT_EQ(U32At(header, 32), row.Bytes);
        EXPECT_EQ(U32At(header, 36), 0x10100000u);
        EXPECT_EQ(U32At(header, 40), 0x00010109u);
        EXPECT_EQ(U32At(header, 44), row.Bytes);
        EXPECT_EQ(header.substr(48), std::string(470 - 48, '\0'));
    }
}

TEST(EfsRawTest, AnImportThatCannotRunImportsNothingAndSaysWhy) {
    TProgramContext context;
    const std::filesystem::path folder = MakeTempDir("efs");
    std::u16string error;
    EXPECT_EQ(ntfs::EfsWriteRaw(folder / "missing.$efs", folder / "missing", error), 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
#ifndef _WIN32
    EXPECT_FALSE(ntfs::IsEfsRawImportAvailable());
#endif
}

} // namespace
} // namespace recovery::test
