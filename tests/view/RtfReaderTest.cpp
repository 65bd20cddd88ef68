// The RTF reader: text, switches, breaks, characters and skipped destinations.
#include "core/view/RtfReader.h"

#include <gtest/gtest.h>

namespace recovery::view {
namespace {

TEST(RtfReaderTest, DocumentsAsOperations) {
    const struct {
        const char* Source;
        TFormatOps Ops;
    } cases[] = {
        {"{\\rtf1 Hello}", {TextOp("Hello")}},
        {"{\\rtf1 a {\\b bold} c}",
         {TextOp("a "), SwitchOp(TFormatKind::Bold, true), TextOp("bold"), SwitchOp(TFormatKind::Bold, false),
          TextOp(" c")}},
        {"{\\rtf1 \\i x\\i0 y}",
         {SwitchOp(TFormatKind::Italic, true), TextOp("x"), SwitchOp(TFormatKind::Italic, false),
          TextOp("y")}},
        {"{\\rtf1 \\ul u\\ulnone n}",
         {SwitchOp(TFormatKind::Underline, true), TextOp("u"), SwitchOp(TFormatKind::Underline, false),
          TextOp("n")}},
        {"{\\rtf1 one\\par two\\line three}",
         {TextOp("one"), BreakOp(), TextOp("two"), BreakOp(), TextOp("three")}},
        {"{\\rtf1 \\qc c\\par\\pard l}",
         {SwitchOp(TFormatKind::Centre, true), TextOp("c"), BreakOp(), SwitchOp(TFormatKind::Centre, false),
          TextOp("l")}},
        {"{\\rtf1 caf\\'e9 \\u8364? \\{\\}\\\\}", {TextOp("caf\xC3\xA9 \xE2\x82\xAC {}\\")}},
        {"{\\rtf1\\uc2 \\u-3913 xxy}", {TextOp("\xEF\x82\xB7y")}},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\*\\generator W;}{\\info{\\title T}}Body}",
         {TextOp("Body")}},
        {"{\\rtf1{\\pict\\pngblip 89504e47}{\\*\\unknown x}after}", {TextOp("after")}},
        {"{\\rtf1 a\\tab b\\emdash\\bullet}", {TextOp("a\tb\xE2\x80\x94\xE2\x80\xA2")}},
        {"{\\rtf1 line\r\nend}", {TextOp("lineend")}},
        {"{\\rtf1 \\bin3 {}}x}", {TextOp("x")}}, // binary data is skipped by its length
        {"{\\rtf1 \\b unterminated", {SwitchOp(TFormatKind::Bold, true), TextOp("unterminated")}},
        {"{\\rtf1 \\plain\\b\\i t\\plain p}",
         {SwitchOp(TFormatKind::Bold, true), SwitchOp(TFormatKind::Italic, true), TextOp("t"),
          SwitchOp(TFormatKind::Bold, false), SwitchOp(TFormatKind::Italic, false), TextOp("p")}},
        {"{\\rtf1 \\bin999999999 x}", {}},
        {"{\\rtf1 trailing\\", {TextOp("trailing")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        EXPECT_EQ(RtfToFormat(c.Source), c.Ops);
    }
}

TEST(RtfReaderTest, DeepNestingAndEvents) {
    std::string source = "{\\rtf1 ";
    source += std::string(100000, '{') + "deep" + std::string(100000, '}') + " }";
    int events = 0;
    const TFormatOps ops = RtfToFormat(source, [&] { ++events; });
    EXPECT_EQ(PlainText(ops), "deep ");
    EXPECT_EQ(events, 3);
}

TEST(RtfReaderTest, Detection) {
    EXPECT_TRUE(IsRtf("{\\rtf1\\ansi x}"));
    EXPECT_FALSE(IsRtf("{\\rt"));
    EXPECT_FALSE(IsRtf("plain {\\rtf"));
}

} // namespace
} // namespace recovery::view
