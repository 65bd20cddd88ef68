// HTML as formatting operations: the tag table, scripts and styles left out, link colours.
#include "core/view/Html.h"

#include <gtest/gtest.h>

namespace recovery::view {
namespace {

TEST(HtmlTest, TagsBecomeOperations) {
    const struct {
        const char* Source;
        TFormatOps Ops;
    } cases[] = {
        {"<b> bold</b>",
         {SwitchOp(TFormatKind::Bold, true), TextOp("bold"), SwitchOp(TFormatKind::Bold, false)}},
        {"<I>a</I><u>b</u>",
         {SwitchOp(TFormatKind::Italic, true), TextOp("a"), SwitchOp(TFormatKind::Italic, false),
          SwitchOp(TFormatKind::Underline, true), TextOp("b"), SwitchOp(TFormatKind::Underline, false)}},
        {"a<p>b", {TextOp("a"), BreakOp(), BreakOp(), TextOp("b")}},
        {"a<br>b<br/>c<tr>", {TextOp("a"), BreakOp(), TextOp("b"), BreakOp(), TextOp("c"), BreakOp()}},
        {"<h2>T", {BreakOp(), BreakOp(), TextOp(std::string(71, '-')), BreakOp(), BreakOp(), TextOp("T")}},
        {"<center>c</center>",
         {SwitchOp(TFormatKind::Centre, true), TextOp("c"), SwitchOp(TFormatKind::Centre, false)}},
        {"<a href=\"x\">l</a>", {ColourOp(LinkColour), TextOp("l"), ColourOp(std::nullopt)}},
        {"<a name=\"x\">l</a>", {TextOp("l"), ColourOp(std::nullopt)}}, // no link: the colour in effect
        {"<ul><li>one<li>two</ul>",
         {BreakOp(), TextOp("\xE2\x80\xA2 "), TextOp("one"), BreakOp(), TextOp("\xE2\x80\xA2 "),
          TextOp("two"), BreakOp()}},
        {"<font color=red>f</font>", {TextOp("f")}},
        {"a<script>alert('<b>x</b>')</script>b", {TextOp("a"), TextOp("b")}},
        {"<style>p{}</style><SCRIPT>x</SCRIPT>ok", {TextOp("ok")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        const TFormatOps ops = HtmlToFormat(c.Source);
        EXPECT_EQ(PlainText(ops), PlainText(c.Ops));
        EXPECT_EQ(ops, c.Ops);
    }
}

TEST(HtmlTest, APageWithScriptAndEntities) {
    const TFormatOps ops =
        HtmlToFormat("<html><head><title>T</title><script>document.write('hidden')</script>"
                     "</head><body><p>Fish &amp; chips &#65;&#x42;</p></body></html>");
    EXPECT_EQ(PlainText(ops), "T\n\nFish & chips AB");
}

} // namespace
} // namespace recovery::view
