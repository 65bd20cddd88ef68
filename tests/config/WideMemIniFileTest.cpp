// The ini text every reader shares and the wide reader of the language files: parsing rules, names
// without regard to case, numbers and Booleans, the encodings language files come in, and damaged files.
#include "core/config/WideMemIniFile.h"

#include "core/config/ConfigFile.h"
#include "core/startup/Format.h"
#include "tests/config/ConfigFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

using test::MakeTempDir;
using test::WriteFile;

TEST(IniTextTest, ParsingKeepsSectionsNamesAndValuesAsTheRulesSay) {
    TIniText<char> ini;
    ini.Parse("orphan=ignored before any section\n"
              "  [ Main ]  \r\n"
              "; a comment=not a value\n"
              "\n"
              "  Key One  =  first value  \n"
              "key one=second value\n"
              "equals=a=b\n"
              "no equals sign here\n"
              "[main]\n"
              "later=in the second [main]\n");
    ASSERT_EQ(ini.Sections.size(), 2u);
    EXPECT_EQ(ini.Sections[0].Name, "Main");
    EXPECT_EQ(ini.Sections[0].Lines, (std::vector<std::string>{"Key One=first value", "key one=second value",
                                                               "equals=a=b", "no equals sign here"}));
    // Section and key names compare without regard to case; the first line of a name wins, and the
    // first section of a name is the one searched.
    EXPECT_EQ(ini.ReadString("MAIN", "KEY ONE", "-"), "first value");
    EXPECT_EQ(ini.ReadString("main", "equals", "-"), "a=b");
    EXPECT_EQ(ini.ReadString("main", "later", "-"), "-");
    EXPECT_EQ(ini.ReadString("main", "orphan", "-"), "-");
    EXPECT_EQ(ini.ReadString("missing", "key one", "-"), "-");
}

TEST(IniTextTest, IntegersAndBooleans) {
    struct TRow {
        const char* Value;
        std::int32_t Integer; // with default 77
        bool Boolean;         // with default false
    };
    const TRow rows[] = {
        {"0", 0, false},
        {"1", 1, true},
        {"2", 2, true},
        {"-1", -1, true},
        {"+5", 5, true},
        {"$10", 16, true},
        {"0x1f", 31, true},
        {"$FFFFFFFF", -1, true},
        {"2147483647", INT32_MAX, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", 77, false},
        {"", 77, false},
        {"yes", 77, false},
        {"1 2", 77, false},
        {"12abc", 77, false},
        {"$", 77, false},
        {"0x100000000", 77, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Value);
        TIniText<char> ini;
        ini.Parse(std::string("[s]\nk=") + row.Value + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "k", 77), row.Integer);
        EXPECT_EQ(ini.ReadBool("s", "k", false), row.Boolean);
    }
    TIniText<char> empty;
    EXPECT_TRUE(empty.ReadBool("s", "missing", true));
}

TEST(IniTextTest, WrittenValuesReplaceTheirLineAndSerialiseAsSections) {
    TIniText<char> ini;
    ini.Parse("[a]\nx=1\n");
    ini.WriteString("A", "X", "2");
    ini.WriteString("b", "y", "3");
    EXPECT_EQ(ini.Serialise(false), "[a]\nX=2\n\n[b]\ny=3\n\n");
    TIniText<char> again;
    again.Parse(ini.Serialise(true));
    EXPECT_EQ(again.ReadInteger("a", "x", 0), 2);
    EXPECT_EQ(again.ReadInteger("b", "y", 0), 3);
}

TEST(WideMemIniFileTest, ReadsEveryEncodingALanguageFileComesIn) {
    const auto dir = MakeTempDir("wide");
    const test::TLifEncoding encodings[] = {test::TLifEncoding::Utf16LeBom, test::TLifEncoding::Utf8Bom,
                                            test::TLifEncoding::Utf16LeNoBom, test::TLifEncoding::Utf16BeBom};
    int n = 0;
    for (test::TLifEncoding encoding : encodings) {
        SCOPED_TRACE(n);
        const auto file = dir / ("f" + std::to_string(n++) + ".lif");
        test::WriteLif(file, {"baseid=3000", "dname=Deutsch"}, {{"Size", "Größe"}}, encoding);
        TWideMemIniFile ini;
        ASSERT_TRUE(ini.LoadFromFile(file).Ok());
        EXPECT_EQ(ini.ReadInteger(u"LanguageInfo", u"BASEID", 0), 3000);
        EXPECT_EQ(ini.ReadString(u"content", u"d0", u""), u"Größe");
        EXPECT_EQ(ini.SectionLineCount(u"content"), 2u);
    }
}

TEST(WideMemIniFileTest, SavedFileIsUtf16WithAMarkAndReadsBack) {
    const auto dir = MakeTempDir("wide-save");
    TWideMemIniFile ini;
    ini.WriteString(u"languageinfo", u"dname", u"Français");
    ASSERT_TRUE(ini.SaveToFile(dir / "out.lif").Ok());
    const std::string bytes = test::ReadFile(dir / "out.lif");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    TWideMemIniFile back;
    ASSERT_TRUE(back.LoadFromFile(dir / "out.lif").Ok());
    EXPECT_EQ(back.ReadString(u"languageinfo", u"dname", u""), u"Français");
}

TEST(WideMemIniFileTest, MissingTruncatedAndGarbageFilesYieldDefaults) {
    const auto dir = MakeTempDir("wide-bad");
    TWideMemIniFile missing;
    EXPECT_FALSE(missing.LoadFromFile(dir / "none.lif").Ok());
    EXPECT_EQ(missing.ReadString(u"languageinfo", u"dname", u"x"), u"x");

    // A UTF-16 file cut in the middle of a character, and one cut in the middle of a line.
    test::WriteLif(dir / "cut.lif", {"baseid=1000", "dname=English"}, {{"a", "b"}});
    std::string bytes = test::ReadFile(dir / "cut.lif");
    WriteFile(dir / "odd.lif", bytes.substr(0, bytes.size() - 1));
    WriteFile(dir / "half.lif", bytes.substr(0, 40));
    std::string garbage;
    for (int i = 0; i < 5000; ++i) {
        garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
    }
    WriteFile(dir / "garbage.lif", garbage);
    for (const char* name : {"odd.lif", "half.lif", "garbage.lif"}) {
        SCOPED_TRACE(name);
        TWideMemIniFile ini;
        EXPECT_TRUE(ini.LoadFromFile(dir / name).Ok());
        EXPECT_EQ(ini.ReadInteger(u"nosuch", u"baseid", -5), -5);
    }
    TWideMemIniFile odd;
    ASSERT_TRUE(odd.LoadFromFile(dir / "odd.lif").Ok());
    EXPECT_EQ(odd.ReadInteger(u"languageinfo", u"baseid", 0), 1000);
}

TEST(ConfigFileTest, Utf8CutFallsOnACharacterBoundary) {
    const std::string text = "ab\xC3\xA4\xE2\x82\xAC"; // "ab", a-umlaut (2 bytes), euro sign (3 bytes)
    const std::pair<std::size_t, std::size_t> rows[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4},
                                                        {5, 4}, {6, 4}, {7, 7}, {99, 7}};
    for (const auto& [limit, expected] : rows) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(CutUtf8(text, limit).size(), expected);
    }
}

} // namespace
} // namespace recovery
