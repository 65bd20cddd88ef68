// The HTML tokenizer: character references, tag words and parameters, comments, unterminated tags and
// quotes, and the event hook's interval.
#include "core/view/HyperParse.h"

#include <gtest/gtest.h>

namespace recovery::view {
namespace {

TEST(DecodeEntitiesTest, ReferencesAsTheTableSays) {
    const struct {
        const char* Text;
        const char* Shown;
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&#65;&#x41;&#X41;", "AAA"},
        {"tab&#9;here", "tab here"},
        {"&AMP;", "&AMP;"},         // names compare with regard to case
        {"&#8364;", "&#8364;"},     // four digits stay
        {"&amp rest", "&amp rest"}, // a named reference ended by a blank stays
        {"&#65 B", "AB"},           // a numeric one ended by a blank is decoded, the blank consumed
        {"&lt;b&gt;", "<b>"},
        {"&amp;lt;", "&lt;"}, // decoded once, not twice
        {"&nbsp;x", " x"},
        {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9"},
        {"&yuml;", "\xC3\xBF"},
        {"&#128;", "\xE2\x82\xAC"},         // codes below 256 are Windows-1252 characters
        {"&#945;", "\xCE\xB1"},             // three digits above 255: that Unicode character
        {"&#x3B1;", "&#x3B1;"},             // the hexadecimal marker counts as one of the three
        {"&#;&#x;&#+65;", "&#;&#x;&#+65;"}, // no number
        {"a & b &c", "a & b &c"},
        {"x&a&amp;y", "x&a&y"}, // a new "&" inside an unknown reference still counts
        {"&amp", "&amp"},       // the text ends before the reference does
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(DecodeEntities(c.Text), c.Shown);
    }
}

TEST(ParseTagTest, NamesAndParameters) {
    const struct {
        const char* Text;
        const char* Name;
        std::vector<std::vector<std::string>> Params; // Raw, Name, Value
    } cases[] = {
        {"b", "B", {}},
        {"/h1", "/H1", {}},
        {"a href=\"x y.htm\" target=_top",
         "A",
         {{"href=\"x y.htm\"", "href", "x y.htm"}, {"target=_top", "target", "_top"}}},
        {"  img   src=\"a\"  ", "IMG", {{"src=\"a\"", "src", "a"}}},
        {"input checked", "INPUT", {{"checked", "checked", ""}}},
        {"a href=\"unterminated", "A", {{"href=\"unterminated", "href", "unterminated"}}},
        {"a title=\"\" x=1", "A", {{"title=\"\"", "title", ""}, {"x=1", "x", "1"}}},
        {"!-- a comment --", "!--", {{"a comment"}}},
        {"!--x-->", "!--X-->", {{"x"}}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        THtmlInfo tag;
        tag.IsTag = true;
        tag.Text = c.Text;
        ParseTag(tag);
        EXPECT_EQ(tag.TagName, c.Name);
        ASSERT_EQ(tag.Params.size(), c.Params.size());
        for (std::size_t i = 0; i < c.Params.size(); ++i) {
            EXPECT_EQ(tag.Params[i].Raw, c.Params[i][0]);
            if (c.Params[i].size() == 3) {
                EXPECT_EQ(tag.Params[i].Name, c.Params[i][1]);
                EXPECT_EQ(tag.Params[i].Value, c.Params[i][2]);
            }
        }
    }
}

std::string Describe(const std::vector<THtmlInfo>& Elements) {
    std::string out;
    for (const THtmlInfo& e : Elements) {
        out += e.IsTag ? "<" + e.TagName + ">" : "[" + e.Text + "]";
    }
    return out;
}

TEST(HyperParseTest, ElementsInSourceOrder) {
    const struct {
        const char* Source;
        const char* Elements;
    } cases[] = {
        {"<b> word</b>", "<B>[word]</B>"},        // the blank that begins a run is dropped
        {"a<b<i>c", "[a]<BI>[c]"},                // "<" inside a tag is ignored
        {"a>b", "[a][b]"},                        // ">" outside a tag ends the run, unseen
        {"<!-- x > y -->z", "<!-->[y --][z]"},    // a comment ends at its first ">"
        {"one\r\ntwo\tthree", "[one two three]"}, // line ends and tabs are blanks
        {"a   b", "[a b]"},
        {"<p", "<P>"}, // an unterminated tag ends at the text's end
        {"<a href=\"x>y", "<A>[y]"},
        {"!x", "[x]"},
        {"caf\xE9", "[caf\xC3\xA9]"}, // not UTF-8: read as Windows-1252
        {"\x01\x02<b>", "<B>"},       // control characters start nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        THyperParse parser(c.Source);
        parser.Parse();
        EXPECT_EQ(Describe(parser.Elements), c.Elements);
    }
}

TEST(HyperParseTest, EventsRunOncePer64KiB) {
    const std::string source(5 * THyperParse::EventInterval + 10, 'x');
    THyperParse parser(source);
    int events = 0;
    parser.Parse([&] { ++events; });
    EXPECT_EQ(events, 5);
    ASSERT_EQ(parser.Elements.size(), 1u);
    EXPECT_EQ(parser.Elements[0].Text.size(), source.size());
}

} // namespace
} // namespace recovery::view
