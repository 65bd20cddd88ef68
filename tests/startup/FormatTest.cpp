#include "core/startup/Format.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <string_view>

namespace recovery {
namespace {

// The rows keep their arguments as initializer lists; aggregate initialisation of a namespace-scope
// array keeps the backing arrays alive, and every text argument is a literal.
struct TFormatCase {
    std::string_view Pattern;
    TFormatArgs Args;
    std::string_view Expected;
};

struct TFormatCase16 {
    std::u16string_view Pattern;
    TFormatArgs Args;
    std::u16string_view Expected;
};

const void* PointerOf(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

constexpr long long kInt64Min = std::numeric_limits<long long>::min();
constexpr long long kInt64Max = std::numeric_limits<long long>::max();
constexpr unsigned long long kUInt64Max = std::numeric_limits<unsigned long long>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const TFormatCase kWellFormed[] = {
    // signed decimal, precision as least digits, the "0" flag and justification
    {"%d", {5}, "5"},
    {"%d", {-5}, "-5"},
    {"%D", {42}, "42"},
    {"%d", {true}, "1"},
    {"%.3d", {7}, "007"},
    {"%.3d", {-7}, "-007"},
    {"%.0d", {0}, "0"},
    {"%5.3d", {7}, "  007"},
    {"%-5d|", {7}, "7    |"},
    {"%05d", {-42}, "-0042"},
    {"%-05d|", {42}, "42   |"},
    {"%05.3d", {7}, "  007"},
    {"%d", {kInt64Min}, "-9223372036854775808"},
    {"%d", {kInt64Max}, "9223372036854775807"},
    {"%d", {kUInt64Max}, "18446744073709551615"},
    // unsigned decimal: a negative argument shows the pattern of its own width
    {"%u", {42u}, "42"},
    {"%10u", {42u}, "        42"},
    {"%02u", {5u}, "05"},
    {"%02u", {123u}, "123"},
    {"%U", {7}, "7"},
    {"%u", {-1}, "4294967295"},
    {"%u", {static_cast<short>(-2)}, "4294967294"},
    {"%u", {-1LL}, "18446744073709551615"},
    {"%u", {kUInt64Max}, "18446744073709551615"},
    // hexadecimal, always upper case
    {"%x", {255}, "FF"},
    {"%X", {0xABCDEFu}, "ABCDEF"},
    {"%8x", {255}, "      FF"},
    {"%-8x|", {255}, "FF      |"},
    {"%.8x", {255}, "000000FF"},
    {"%08x", {0xBEEFu}, "0000BEEF"},
    {"%x", {-1}, "FFFFFFFF"},
    {"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
    {"%x", {kInt64Min}, "8000000000000000"},
    {"%x", {0}, "0"},
    // text: width and precision count characters, a cut keeps whole sequences
    {"%s", {"abc"}, "abc"},
    {"%S", {std::string_view("xyz")}, "xyz"},
    {"%5s", {"ab"}, "   ab"},
    {"%-20.20s|", {"hello"}, "hello               |"},
    {"%-20.20s|", {"abcdefghijklmnopqrstuvwxyz"}, "abcdefghijklmnopqrst|"},
    {"%.2s",
     {"Gr\xC3\xB6\xC3\x9F"
      "e"},
     "Gr"},
    {"%.3s",
     {"Gr\xC3\xB6\xC3\x9F"
      "e"},
     "Gr\xC3\xB6"},
    {"%5s|", {"\xC3\xB6"}, "    \xC3\xB6|"},
    {"%.1s", {"\xF0\x9F\x98\x80x"}, "\xF0\x9F\x98\x80"},
    {"%.2s",
     {"\xFF"
      "ab"},
     "\xFF"
     "a"},
    {"%s",
     {u"Gr\u00F6\u00DFe"},
     "Gr\xC3\xB6\xC3\x9F"
     "e"},
    {"%.1s", {u"\U0001F600x"}, "\xF0\x9F\x98\x80"},
    {"%s", {u"a\xD800z"}, "a\xEF\xBF\xBDz"},
    {"[%s]", {static_cast<const char*>(nullptr)}, "[]"},
    // pointers: sizeof(void*) * 2 digits, integers accepted
    {"%p", {PointerOf(0xDEADBEEF)}, "00000000DEADBEEF"},
    {"%P", {nullptr}, "0000000000000000"},
    {"%p", {255}, "00000000000000FF"},
    {"%p", {-1}, "00000000FFFFFFFF"},
    {"%18p|", {PointerOf(0xAB)}, "  00000000000000AB|"},
    {"%x", {PointerOf(0xAB)}, "AB"},
    // fixed point
    {"%f", {3.14159}, "3.14"},
    {"%F", {1.0}, "1.00"},
    {"%.3f", {2.0}, "2.000"},
    {"%.0f", {2.5}, "2"},
    {"%.1f", {0.96f}, "1.0"},
    {"%8.2f", {-1.5}, "   -1.50"},
    {"%08.2f", {-1.5}, "-0001.50"},
    {"%-8.1f|", {1.25}, "1.2     |"},
    {"%f", {7}, "7.00"},
    {"%.1f", {kUInt64Max}, "18446744073709551616.0"},
    {"%f", {kNaN}, "NAN"},
    {"%f", {kInfinity}, "INF"},
    {"%5f", {-kInfinity}, " -INF"},
    {"%05f", {kInfinity}, "  INF"},
    // argument index and "*"
    {"%1:s %0:s", {"a", "b"}, "b a"},
    {"%1:s %s", {"a", "b", "c"}, "b c"},
    {"%0:s%0:s", {"x"}, "xx"},
    {"%*d", {5, 42}, "   42"},
    {"%-*d|", {4, 7}, "7   |"},
    {"%*d|", {-4, 7}, "7   |"},
    {"%.*f", {1, 2.26}, "2.3"},
    {"%.*s", {2, "abcdef"}, "ab"},
    {"%.*s", {-1, "abc"}, "abc"},
    {"%*.*d", {6, 3u, 5}, "   005"},
    {"%1:*d", {"unused", 3, 9}, "  9"},
    // percent signs and plain text
    {"%%", {}, "%"},
    {"%d%%", {50}, "50%"},
    {"no placeholders", {}, "no placeholders"},
    {"", {}, ""},
};

TEST(FormatTest, WellFormedPatterns) {
    for (const TFormatCase& row : kWellFormed) {
        SCOPED_TRACE(row.Pattern);
        EXPECT_EQ(Format(row.Pattern, row.Args), row.Expected);
    }
}

const TFormatCase kMalformed[] = {
    {"abc%", {}, "abc%"},
    {"%", {}, "%"},
    {"%q", {}, "%q"},
    {"%q %d", {5}, "%q 5"},
    {"%*q %d", {5}, "%*q 5"},
    {"%i", {5}, "%i <+1>"},
    {"50% done", {}, "50% done"},
    {"%5", {}, "%5"},
    {"%-5.2", {1}, "%-5.2 <+1>"},
    {"%1:", {}, "%1:"},
    {"%\xC3\xA9", {}, "%\xC3\xA9"},
    {"%d", {}, "<?>"},
    {"%d %d", {1}, "1 <?>"},
    {"%5:d", {1}, "<?> <+1>"},
    {"%d", {1, 2, 3}, "1 <+2>"},
    {"%1:d", {1, 2, 3}, "2 <+1>"},
    {"", {1}, " <+1>"},
    {"%d", {"text"}, "<%d?>"},
    {"%D", {"text"}, "<%D?>"},
    {"%s", {5}, "<%s?>"},
    {"%u", {1.5}, "<%u?>"},
    {"%x", {u"text"}, "<%x?>"},
    {"%f", {"1.5"}, "<%f?>"},
    {"%d", {nullptr}, "<%d?>"},
    {"%p", {2.0}, "<%p?>"},
    {"%d and %d", {"text", 6}, "<%d?> and 6"},
    {"%*d", {"a", 5}, "<*?>"},
    {"%*d %d", {"a", 5, 6}, "<*?> 6"},
    {"%*.*d %d", {"a", 2, 5, 6}, "<*?> 6"},
    {"%.*s", {"x", "y"}, "<*?>"},
    {"%*d", {}, "<?>"},
    {"%*d", {3}, "<?>"},
};

TEST(FormatTest, MalformedPatternsPrintMarkers) {
    for (const TFormatCase& row : kMalformed) {
        SCOPED_TRACE(row.Pattern);
        EXPECT_EQ(Format(row.Pattern, row.Args), row.Expected);
    }
}

TEST(FormatTest, HugeWidthsAndPrecisionsAreCapped) {
    const std::string width = Format("%999999999999999999999d", {5});
    EXPECT_EQ(width.size(), 4096u);
    EXPECT_EQ(width.back(), '5');
    EXPECT_EQ(width.find_first_not_of(' '), 4095u);

    const std::string precision = Format("%.999999999d", {5});
    EXPECT_EQ(precision, std::string(4095, '0') + "5");

    const std::string star = Format("%*d|", {kInt64Min, 5});
    EXPECT_EQ(star, "5" + std::string(4095, ' ') + "|");

    EXPECT_EQ(Format("%.99999s", {"abc"}), "abc");

    // The widest fixed-point texts still fit: 309 integer digits, and a capped fraction.
    const std::string largest = Format("%.99999f", {-1e308});
    EXPECT_EQ(largest.size(), 1u + 309u + 1u + 4096u);
    EXPECT_EQ(largest.substr(0, 3), "-10");
    const std::string tiny = Format("%.5000f", {1e-300});
    EXPECT_EQ(tiny.size(), 2u + 4096u);
    EXPECT_EQ(tiny.substr(0, 6), "0.0000");
}

TEST(FormatTest, FieldsOfOneCallShareABudget) {
    std::string pattern;
    for (int i = 0; i < 300; ++i) {
        pattern += "%0:4096d";
    }
    const std::string out = Format(pattern, {1});
    // 300 fields of 4096 would be 1.2 MiB; the budget stops the padding at 1 MiB, every value still shows.
    EXPECT_LE(out.size(), (std::size_t{1} << 20) + 300u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '1'), 300);
}

const TFormatCase16 kSixteenBit[] = {
    {u"%d", {5}, u"5"},
    {u"\u00C4%d\u00D6", {1}, u"\u00C41\u00D6"},
    {u"%-6s|",
     {"Gr\xC3\xB6\xC3\x9F"
      "e"},
     u"Gr\u00F6\u00DFe |"},
    {u"%.1s", {u"\U0001F600x"}, u"\U0001F600"},
    {u"%.1s", {"\xF0\x9F\x98\x80x"}, u"\U0001F600"},
    {u"%3s|", {u"\U0001F600"}, u"  \U0001F600|"},
    {u"%s", {"\xFF"}, u"\uFFFD"},
    {u"%x", {-1}, u"FFFFFFFF"},
    {u"%.3D", {-7}, u"-007"},
    {u"%08.2f", {-1.5}, u"-0001.50"},
    {u"%p", {nullptr}, u"0000000000000000"},
    {u"%1:s%0:s", {u"a", u"b"}, u"ba"},
    {u"%*d", {3, 1}, u"  1"},
    {u"%%", {}, u"%"},
    {u"%", {}, u"%"},
    {u"%q", {}, u"%q"},
    {u"%\u00E9", {}, u"%\u00E9"},
    {u"%d", {}, u"<?>"},
    {u"%s", {5}, u"<%s?>"},
    {u"%*d", {u"a", 1}, u"<*?>"},
    {u"%d", {1, 2}, u"1 <+1>"},
};

TEST(FormatTest, SixteenBitPatterns) {
    for (const TFormatCase16& row : kSixteenBit) {
        SCOPED_TRACE(ToUtf8(row.Pattern));
        EXPECT_EQ(Format(row.Pattern, row.Args), row.Expected);
    }
}

class FormatSeparatorTest : public testing::Test {
protected:
    void TearDown() override { SetFormatDecimalSeparator(u'.'); }
};

TEST_F(FormatSeparatorTest, FixedPointUsesTheChosenSeparator) {
    SetFormatDecimalSeparator(u',');
    EXPECT_EQ(Format("%.1f", {2.5}), "2,5");
    EXPECT_EQ(Format(u"%.1f", {2.5}), u"2,5");
    EXPECT_EQ(Format("%d.%d", {1, 2}), "1.2"); // only fixed point uses it

    // A separator beyond ASCII is one character of the field, several bytes of UTF-8.
    SetFormatDecimalSeparator(u'\u066B');
    EXPECT_EQ(Format("%6.1f|", {2.5}), "   2\xD9\xAB"
                                       "5|");
    EXPECT_EQ(Format(u"%6.1f|", {2.5}), u"   2\u066B5|");

    // NUL and half a surrogate pair are not characters; the previous separator stays.
    SetFormatDecimalSeparator(u'\0');
    SetFormatDecimalSeparator(u'\xD800');
    EXPECT_EQ(Format(u"%.1f", {2.5}), u"2\u066B5");
}

TEST(FormatUtfTest, RoundTripsEveryScalarValue) {
    std::u16string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (c < 0x10000) {
            all += static_cast<char16_t>(c);
        } else {
            all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    const std::string utf8 = ToUtf8(all);
    // 128 one-byte, 1920 two-byte, 61440 three-byte (without surrogates) and 1048576 four-byte forms.
    EXPECT_EQ(utf8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
    EXPECT_EQ(ToUtf16(utf8), all);
}

TEST(FormatUtfTest, KnownEncodings) {
    EXPECT_EQ(ToUtf8(u"Gr\u00F6\u00DFe \u65E5\U0001F600"), "Gr\xC3\xB6\xC3\x9F"
                                                           "e \xE6\x97\xA5\xF0\x9F\x98\x80");
    EXPECT_EQ(ToUtf16("Gr\xC3\xB6\xC3\x9F"
                      "e \xE6\x97\xA5\xF0\x9F\x98\x80"),
              u"Gr\u00F6\u00DFe \u65E5\U0001F600");
    EXPECT_EQ(ToUtf8(u""), "");
    EXPECT_EQ(ToUtf16(""), u"");
    EXPECT_EQ(ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(FormatUtfTest, InvalidUtf8BecomesReplacementCharacters) {
    const struct {
        std::string_view Input;
        std::u16string_view Expected;
    } rows[] = {
        {"\xFF", u"\uFFFD"},
        {"\x80", u"\uFFFD"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},           // overlong NUL
        {"\xC1\xBF", u"\uFFFD\uFFFD"},           // overlong
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"}, // overlong three-byte form
        {"\xE2\x82", u"\uFFFD"},                 // cut short at the end
        {"\xE2\x82"
         "A",
         u"\uFFFD"
         "A"},                                             // cut short before a character
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xED\x9F\xBF", u"\uD7FF"},                       // the last character before them
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"a\xE0\x80z", u"a\uFFFD\uFFFDz"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.Input));
        EXPECT_EQ(ToUtf16(row.Input), row.Expected);
    }
}

TEST(FormatUtfTest, LoneSurrogatesBecomeReplacementCharacters) {
    const struct {
        std::u16string_view Input;
        std::string_view Expected;
    } rows[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {u"a\xD83D", "a\xEF\xBF\xBD"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.Expected));
        EXPECT_EQ(ToUtf8(row.Input), row.Expected);
    }
}

} // namespace
} // namespace recovery
