// The tagged string of session files: golden bytes, the 2048-byte cut on a character boundary, and the
// reader's refusal of a wrong tag, an over-long or odd length and a cut-off body.
#include "core/diskio/SessionStream.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(SessionStreamTest, WideAndNarrowStringsHaveTheirGoldenBytes) {
    TSessionWriter writer;
    writer.WideString(u"Ab");
    writer.String8("TFATDRIVE");
    const std::vector<std::uint8_t> expected = {0xFF, 0xAA, 0x04, 0x00, 'A', 0,   'b', 0,   0xFF, 0xAA, 0x09,
                                                0x00, 'T',  'F',  'A',  'T', 'D', 'R', 'I', 'V',  'E'};
    EXPECT_EQ(writer.Data(), expected);
    TSessionReader reader(writer.Data());
    EXPECT_EQ(reader.WideString(), u"Ab");
    EXPECT_EQ(reader.String8(), "TFATDRIVE");
    EXPECT_TRUE(reader.Ok());
    EXPECT_TRUE(reader.AtEnd());
}

TEST(SessionStreamTest, LongTextsAreCutToTheLimitOnACharacterBoundary) {
    TSessionWriter writer;
    writer.WideString(std::u16string(1500, u'x'));
    TSessionReader reader(writer.Data());
    EXPECT_EQ(reader.WideString(), std::u16string(1024, u'x'));

    // A surrogate pair straddling unit 1024 is dropped whole.
    std::u16string pairs(1023, u'a');
    pairs += u"\U0001F600";
    TSessionWriter cut;
    cut.WideString(pairs);
    TSessionReader cutReader(cut.Data());
    EXPECT_EQ(cutReader.WideString(), std::u16string(1023, u'a'));

    std::string utf8(2047, 'a');
    utf8 += "\xC3\xA9"; // é across the 2048-byte limit
    TSessionWriter narrow;
    narrow.String8(utf8);
    TSessionReader narrowReader(narrow.Data());
    EXPECT_EQ(narrowReader.String8(), std::string(2047, 'a'));
}

TEST(SessionStreamTest, DamagedStringsAreRefusedWithAReason) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
    };
    const std::vector<TCase> cases = {
        {"wrong tag", {0xFE, 0xAA, 0x00, 0x00}},
        {"length over 2048", {0xFF, 0xAA, 0x01, 0x08}},
        {"odd wide length", {0xFF, 0xAA, 0x03, 0x00, 1, 2, 3}},
        {"body cut off", {0xFF, 0xAA, 0x04, 0x00, 'a', 0}},
        {"header cut off", {0xFF, 0xAA, 0x04}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionReader reader(c.Bytes);
        EXPECT_EQ(reader.WideString(), u"");
        EXPECT_TRUE(reader.Damaged());
        EXPECT_FALSE(reader.Reason().empty());
    }
    const std::vector<std::uint8_t> empty = {0xFF, 0xAA, 0x00, 0x00};
    TSessionReader reader(empty);
    EXPECT_EQ(reader.WideString(), u"");
    EXPECT_TRUE(reader.Ok()) << "a length of 0 is an empty text, not damage";
}

} // namespace
} // namespace recovery
