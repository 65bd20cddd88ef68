// The bounds-checked reader: every boundary of every width, the sticky failure, seeks, and the writer's
// patching of values already written.
#include "core/diskio/ByteReader.h"

#include <gtest/gtest.h>
#include <vector>

namespace recovery {
namespace {

TEST(ByteReaderTest, ReadsLittleEndianAndFailsWithoutMovingAtEveryWidth) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    struct TCase {
        std::size_t Width;
        std::uint64_t Value;
    };
    for (const TCase c :
         {TCase{1, 0x01}, TCase{2, 0x0201}, TCase{4, 0x04030201}, TCase{8, 0x0807060504030201}}) {
        SCOPED_TRACE(c.Width);
        // From every start position: the read succeeds exactly when Width bytes are left.
        for (std::size_t start = 0; start <= bytes.size(); ++start) {
            TByteReader reader(bytes, start);
            std::uint64_t value = 0;
            switch (c.Width) {
            case 1:
                value = reader.U8();
                break;
            case 2:
                value = reader.U16();
                break;
            case 4:
                value = reader.U32();
                break;
            default:
                value = reader.U64();
                break;
            }
            const bool fits = c.Width <= bytes.size() - start;
            EXPECT_EQ(reader.Ok(), fits) << "start " << start;
            EXPECT_EQ(reader.Pos(), fits ? start + c.Width : start);
            if (!fits) {
                EXPECT_EQ(value, 0u);
            } else if (start == 0) {
                EXPECT_EQ(value, c.Value);
            }
        }
    }
}

TEST(ByteReaderTest, AFailureIsStickyAndLaterReadsGiveZero) {
    const std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF};
    TByteReader reader(bytes);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U8(), 0u) << "a read after a failure must not succeed";
    EXPECT_EQ(reader.Pos(), 0u);
    EXPECT_FALSE(reader.Seek(1));
}

TEST(ByteReaderTest, SeekSkipUnreadAndTakeRespectTheEnd) {
    const std::vector<std::uint8_t> bytes(10, 0xAB);
    TByteReader reader(bytes);
    EXPECT_TRUE(reader.Seek(10));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_TRUE(reader.Unread(3));
    EXPECT_EQ(reader.Take(3).size(), 3u);
    EXPECT_TRUE(reader.Ok());
    EXPECT_TRUE(reader.Take(1).empty());
    EXPECT_FALSE(reader.Ok());

    TByteReader other(bytes);
    EXPECT_FALSE(other.Skip(11));
    TByteReader third(bytes);
    EXPECT_FALSE(third.Unread(1));
    TByteReader fourth(bytes);
    EXPECT_FALSE(fourth.Seek(11));
    TByteReader fifth(bytes, 11);
    EXPECT_FALSE(fifth.Ok()) << "a start beyond the end is a failure";
}

TEST(ByteReaderTest, OffsetReadsCheckTheWholeField) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    TByteReader reader(bytes);
    EXPECT_EQ(reader.U16At(2), 0x0403);
    EXPECT_TRUE(reader.Ok());
    EXPECT_EQ(reader.U32At(1), 0u);
    EXPECT_FALSE(reader.Ok());
    TByteReader huge(bytes);
    EXPECT_EQ(huge.U64At(SIZE_MAX - 2), 0u) << "an offset near SIZE_MAX must not wrap around";
    EXPECT_FALSE(huge.Ok());
}

TEST(ByteWriterTest, WritesLittleEndianAndPatchesOnlyWrittenBytes) {
    TByteWriter writer;
    writer.U16(0x0102);
    writer.U32(0x03040506);
    writer.I64(-2);
    EXPECT_EQ(writer.Data(), (std::vector<std::uint8_t>{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFE, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(writer.Patch(2, 0xAABBCCDD, 4));
    EXPECT_EQ(writer.Data()[2], 0xDD);
    EXPECT_FALSE(writer.Patch(12, 0, 4)) << "a patch past what was written";
}

} // namespace
} // namespace recovery

namespace recovery {
namespace {

// Through a sink the bytes go out in pieces while they are written, and patches reach bytes already
// handed over: the output is the same as the one held whole.
TEST(ByteWriterTest, ASinkGetsTheSameBytesInPiecesPatchesIncluded) {
    const auto write = [](TByteWriter& Out) {
        Out.U32(0x11223344);
        Out.Zeros(16);
        for (std::uint32_t i = 0; i < 700000; ++i) {
            Out.U32(i);
        }
        Out.Bytes(std::vector<std::uint8_t>(3 * TByteWriter::SpillBytes + 5, 0x5A));
        EXPECT_TRUE(Out.Patch(4, 0x0102030405060708ULL, 8)); // long handed over
        EXPECT_TRUE(Out.Patch(Out.Pos() - 2, 0xBEEF, 2));    // still buffered
        EXPECT_FALSE(Out.Patch(Out.Pos() - 1, 0xBEEF, 2));   // not written yet
    };
    TByteWriter whole;
    write(whole);
    std::vector<std::uint8_t> file;
    std::size_t pieces = 0;
    TByteWriter streamed;
    streamed.SetSink([&](std::uint64_t Offset, std::span<const std::uint8_t> Data) {
        ++pieces;
        if (file.size() < Offset + Data.size()) {
            file.resize(static_cast<std::size_t>(Offset) + Data.size());
        }
        std::copy(Data.begin(), Data.end(), file.begin() + static_cast<std::ptrdiff_t>(Offset));
        return true;
    });
    write(streamed);
    EXPECT_LE(streamed.Data().size(), TByteWriter::SpillBytes + 16);
    EXPECT_TRUE(streamed.Flush());
    EXPECT_EQ(streamed.Pos(), whole.Pos());
    EXPECT_GE(pieces, 3u);
    EXPECT_TRUE(file == whole.Data());

    TByteWriter failing;
    failing.SetSink([](std::uint64_t, std::span<const std::uint8_t>) { return false; });
    failing.Zeros(TByteWriter::SpillBytes);
    EXPECT_TRUE(failing.SinkFailed());
    EXPECT_FALSE(failing.Flush());
}

} // namespace
} // namespace recovery
