// The translation: the language list, the one switch per run, the string table with its line breaks,
// placeholders and bounds, the language id matching, fonts, components, dates, the start-up choice.
#include "core/config/Translation.h"

#include "core/config/OEMIni.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/config/ConfigFixtures.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <tuple>

namespace recovery {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> GermanInfo(std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"baseid=3000", "mslangid=1031", "dname=German",
                                      "langNameNative=Deutsch", "actLangAbbrev=de"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

// A folder with one German language file holding Pairs; the translation switched to it.
class TTranslationTest : public ::testing::Test {
protected:
    void SwitchToGerman(const Pairs& Content, std::vector<std::string> Extra = {}) {
        Folder = test::MakeTempDir("lif");
        test::WriteLif(Folder / "german.lif", GermanInfo(std::move(Extra)), Content);
        Program.Translation = std::make_unique<TTranslation>();
        ASSERT_TRUE(Program.Translation->LoadLanguageInfos(Folder));
        ASSERT_TRUE(Program.Translation->SwitchToLanguage(3000));
    }

    TProgramContext Program;
    fs::path Folder;
};

TEST_F(TTranslationTest, LanguageFilesAreListedInNameOrderAndBadOnesSkipped) {
    const auto dir = test::MakeTempDir("lif-list");
    test::WriteLif(dir / "b.lif", {"baseid=2", "dname=B"}, {});
    test::WriteLif(dir / "a.lif", {"baseid=1", "dname=A"}, {});
    test::WriteLif(dir / "C.LIF", {"baseid=3", "dname=C"}, {});
    test::WriteLif(dir / "noname.lif", {"baseid=4", "dname="}, {});
    test::WriteLif(dir / "nodname.lif", {"baseid=5"}, {});
    test::WriteLif(dir / "other.txt", {"baseid=6", "dname=Text"}, {});
    test::WriteFile(dir / "garbage.lif", std::string("\x01\x02\xFF\x00\x7F", 5));
    fs::create_directories(dir / "folder.lif");
    TTranslation translation;
    ASSERT_TRUE(translation.LoadLanguageInfos(dir));
    ASSERT_EQ(translation.LanguageCount(), 3);
    EXPECT_EQ(translation.GetLanguageInfo(0).DName, u"C");
    EXPECT_EQ(translation.GetLanguageInfo(1).DName, u"A");
    EXPECT_EQ(translation.GetLanguageInfo(2).DName, u"B");
    EXPECT_EQ(translation.GetLanguageInfo(3).DName, u"English"); // outside the list: the defaults

    TTranslation none;
    EXPECT_FALSE(none.LoadLanguageInfos(dir / "missing"));
    EXPECT_FALSE(none.SwitchToLanguageIndex(0));
    EXPECT_EQ(none.Translate("  Size "), u"Size");
}

TEST_F(TTranslationTest, TheLanguageIsSetOncePerRun) {
    SwitchToGerman({{"Size", "Größe"}});
    TTranslation& translation = *Program.Translation;
    EXPECT_EQ(translation.CurrentLanguageBaseID(), 3000);
    EXPECT_EQ(translation.CurrentInfo().LangNameNative, u"Deutsch");
    EXPECT_FALSE(translation.SwitchToLanguage(3000));
    EXPECT_FALSE(translation.SwitchToLanguageIndex(0));
    EXPECT_FALSE(translation.SelectLanguageByLangID(1031, true));
    EXPECT_EQ(TranslateText("Size"), u"Größe");

    TTranslation fresh;
    ASSERT_TRUE(fresh.LoadLanguageInfos(Folder));
    EXPECT_FALSE(fresh.SwitchToLanguage(0));
    EXPECT_FALSE(fresh.SwitchToLanguage(1000));
    EXPECT_FALSE(fresh.SwitchToLanguageIndex(1));
    EXPECT_FALSE(fresh.LanguageActive());
}

TEST_F(TTranslationTest, LookupTrimsAndTheFirstOfEqualSourcesWins) {
    SwitchToGerman({{"Size", "Größe"}, {"Size", "Umfang"}, {"Name", "Name (de)"}, {"Empty", ""}});
    const std::pair<const char*, std::u16string> rows[] = {
        {"Size", u"Größe"}, {"  Size\t\r\n", u"Größe"}, {"size", u"size"},           {"Name", u"Name (de)"},
        {"Empty", u""},     {"Unknown", u"Unknown"},    {"  Unknown  ", u"Unknown"}, {"", u""},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TranslateText(text), expected);
    }
    EXPECT_EQ(Program.Translation->TranslationCount(), 3u);
}

TEST_F(TTranslationTest, LineBreaksAreLookedUpAsBackslashNAndComeBackAsCrLf) {
    SwitchToGerman({{"Line one\\nLine two", "Zeile eins\\nZeile zwei"}, {"A\\n\\nB", "X\\rY\\nZ"}});
    const std::pair<const char*, std::u16string> rows[] = {
        {"Line one\r\nLine two", u"Zeile eins\r\nZeile zwei"},
        {"Line one\nLine two", u"Zeile eins\r\nZeile zwei"},
        {"Line one\rLine two", u"Zeile eins\r\nZeile zwei"},
        {"A\r\n\nB", u"X\r\nY\r\nZ"},
        {"A\n\rB", u"X\r\nY\r\nZ"},
        {"A\r\rB", u"X\r\nY\r\nZ"},
        {"A\nB", u"A\nB"},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TranslateText(text), expected);
    }
}

TEST_F(TTranslationTest, PlaceholdersAreFilledWithOrWithoutALanguage) {
    const char* text =
        "$productnamelong$ by $companyname$ ($productnameshort$ $version$, $website$) $ProductNameLong$";
    const std::u16string filled = u"Long Name by ACME (Short 2.5, https://x.example) $ProductNameLong$";
    Program.OEMIni = std::make_unique<TOEMIni>();
    Program.OEMIni->LoadFromPlainText("[main]\nproductname=Short\nproductnamelong=Long Name\ncompany=ACME\n"
                                      "version=2.5\nwebsite=https://x.example\n");
    // No translation object, then one without a language, then a language that translates the text.
    EXPECT_EQ(TranslateText(text), filled);
    Program.Translation = std::make_unique<TTranslation>();
    Program.Translation->SetProductTexts(Program.OEMIni->ProductTexts());
    EXPECT_EQ(TranslateText(text), filled);
    Folder = test::MakeTempDir("lif-ph");
    test::WriteLif(Folder / "de.lif", GermanInfo(), {{"Welcome", "Willkommen bei $productnamelong$"}});
    ASSERT_TRUE(Program.Translation->LoadLanguageInfos(Folder));
    ASSERT_TRUE(Program.Translation->SwitchToLanguage(3000));
    EXPECT_EQ(TranslateText("Welcome"), u"Willkommen bei Long Name");
    EXPECT_EQ(TranslateText(text), filled);
}

TEST_F(TTranslationTest, AppendStringIdIsBoundedByTheContentLines) {
    struct TRow {
        const char* Count;
        std::u16string First;
        std::u16string Second;
    };
    const TRow rows[] = {
        {"appendstringid=2147483647", u"eins", u"zwei"},
        {"appendstringid=1", u"eins", u"two"},
        {"appendstringid=0", u"one", u"two"},
        {"appendstringid=-4", u"one", u"two"},
        {"appendstringid=garbage", u"one", u"two"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Count);
        TProgramContext program;
        const auto dir = test::MakeTempDir("lif-count");
        test::WriteLif(dir / "de.lif", GermanInfo({row.Count}), {{"one", "eins"}, {"two", "zwei"}});
        program.Translation = std::make_unique<TTranslation>();
        ASSERT_TRUE(program.Translation->LoadLanguageInfos(dir));
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(program.Translation->SwitchToLanguage(3000));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(TranslateText("one"), row.First);
        EXPECT_EQ(TranslateText("two"), row.Second);
    }
}

TEST_F(TTranslationTest, ContentKeysMustBeExactEntryNumbers) {
    Folder = test::MakeTempDir("lif-keys");
    test::WriteFile(Folder / "de.lif",
                    "\xEF\xBB\xBF[languageinfo]\nbaseid=3000\nmslangid=1031\ndname=German\n"
                    "appendstringid=3\n[content]\ns01=padded\nd01=x\nS1=upper\nD1=GROSS\n"
                    "s2=no target\nsx=letters\ndx=y\ns0=first\nd0=erste\nd0=zweite\n");
    Program.Translation = std::make_unique<TTranslation>();
    ASSERT_TRUE(Program.Translation->LoadLanguageInfos(Folder));
    ASSERT_TRUE(Program.Translation->SwitchToLanguage(3000));
    EXPECT_EQ(TranslateText("first"), u"erste");
    EXPECT_EQ(TranslateText("upper"), u"GROSS");
    EXPECT_EQ(TranslateText("padded"), u"padded");
    EXPECT_EQ(TranslateText("no target"), u"no target");
    EXPECT_EQ(TranslateText("letters"), u"letters");
}

TEST_F(TTranslationTest, LongSourcesAreCutAt2048BytesOnACharacterBoundary) {
    // 2047 ASCII bytes and an umlaut that would straddle the cut, then more text.
    const std::string longText = std::string(2047, 'a') + "\xC3\xA4" + std::string(500, 'b');
    SwitchToGerman({{longText, "lang"}, {std::string(3000, 'c'), "viele c"}});
    EXPECT_EQ(TranslateText(longText), u"lang");
    EXPECT_EQ(TranslateText(std::string(2047, 'a')), u"lang");
    EXPECT_EQ(TranslateText(std::string(2048, 'c')), u"viele c");
}

TEST_F(TTranslationTest, MissingTextsAreReportedOnlyWithTheTestFlag) {
    test::TScriptedInteraction interaction;
    Program.Interaction = &interaction;
    SwitchToGerman({{"Size", "Größe"}});
    EXPECT_EQ(TranslateText("Not there"), u"Not there");
    EXPECT_TRUE(interaction.Questions.empty());
    Program.Translation->TestFlag = true;
    EXPECT_EQ(TranslateText("Size"), u"Größe");
    EXPECT_EQ(TranslateText("Not there"), u"Not there");
    ASSERT_EQ(interaction.Questions.size(), 1u);
    EXPECT_NE(interaction.Questions[0].find("translation string not found (check lif-file): Not there"),
              std::string::npos);
}

TEST(LanguageIdTest, PrimaryLanguageFallback) {
    const auto dir = test::MakeTempDir("lif-ids");
    test::WriteLif(dir / "english.lif", {"baseid=1000", "mslangid=1033", "dname=English"},
                   {{"Size", "Size"}});
    test::WriteLif(dir / "german.lif", GermanInfo(), {{"Size", "Größe"}});
    struct TRow {
        int LangID;
        bool Exact;
        int BaseID; // 0: no language
    };
    const TRow rows[] = {
        {1031, true, 3000},  {2055, true, 0},  {2055, false, 3000}, {3079, false, 3000},
        {2057, false, 1000}, {1036, false, 0}, {1033, true, 1000},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.LangID);
        TTranslation translation;
        ASSERT_TRUE(translation.LoadLanguageInfos(dir));
        EXPECT_EQ(translation.SelectLanguageByLangID(row.LangID, row.Exact), row.BaseID != 0);
        EXPECT_EQ(translation.CurrentLanguageBaseID(), row.BaseID);
    }
}

TEST(LanguageIdTest, LanguageCodes) {
    const std::pair<int, const char*> rows[] = {{3000, "ge"}, {7000, "ja"}, {1000, "en"}, {4000, "en"}};
    for (const auto& [baseID, code] : rows) {
        SCOPED_TRACE(baseID);
        const auto dir = test::MakeTempDir("lif-code");
        test::WriteLif(dir / "x.lif", {"baseid=" + std::to_string(baseID), "dname=X"}, {});
        TTranslation translation;
        ASSERT_TRUE(translation.LoadLanguageInfos(dir));
        EXPECT_EQ(translation.GetLanguageCode(), "en");
        ASSERT_TRUE(translation.SwitchToLanguage(baseID));
        EXPECT_EQ(translation.GetLanguageCode(), code);
    }
}

TEST(LanguageIdTest, LocaleNamesGiveLanguageIds) {
    const std::pair<const char*, int> rows[] = {
        {"C", 1033},           {"POSIX", 1033},       {"C.UTF-8", 1033}, {"", 1033},
        {"de_DE.UTF-8", 1031}, {"de_CH.UTF-8", 2055}, {"de_AT", 3079},   {"de", 1031},
        {"de_BE.UTF-8", 1031}, {"en_GB.UTF-8", 2057}, {"en_US", 1033},   {"fr_CA.UTF-8@euro", 3084},
        {"ja_JP.UTF-8", 1041}, {"xx_YY", 1033},       {"pt_BR", 1046},
    };
    for (const auto& [name, id] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LangIDFromLocaleName(name), id);
    }
}

#ifdef _WIN32
TEST(LanguageIdTest, TheUserLanguageComesFromTheFirstSetLocaleVariable) {
    GTEST_SKIP() << "Linux-only: the locale variables; Windows asks the system's user language";
}
#else
TEST(LanguageIdTest, TheUserLanguageComesFromTheFirstSetLocaleVariable) {
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "de_CH.UTF-8", 1);
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(UserDefaultLangID(), 2055);
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(UserDefaultLangID(), 1036);
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i] != nullptr) {
            setenv(names[i], keep[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}
#endif

TEST(LanguageChoiceTest, TheStartUpChoiceFollowsItsOrderOfSources) {
    const auto dir = test::MakeTempDir("lif-choice");
    test::WriteLif(dir / "english.lif", {"baseid=1000", "mslangid=1033", "dname=English"}, {});
    test::WriteLif(dir / "german.lif", GermanInfo(), {});
    struct TRow {
        const char* Name;
        TLanguageChoiceSettings Settings;
        std::optional<int> DialogChoice;
        int Expected;
        bool DialogAsked;
    };
    const TRow rows[] = {
        {"OEM baseid", {3000, true, 1000, 1033}, 0, 3000, false},
        {"OEM system language", {0, true, 1000, 2055}, 0, 3000, false},
        {"stored option", {0, false, 3000, 1033}, 0, 3000, false},
        {"dialog", {0, false, 0, 1033}, 1, 3000, true},
        {"dialog cancelled", {0, false, 0, 2055}, std::nullopt, 3000, true},
        {"unknown baseid", {5000, false, 0, 1031}, 0, 0, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TProgramContext program;
        TTranslation translation;
        ASSERT_TRUE(translation.LoadLanguageInfos(dir));
        bool asked = false;
        const int chosen = ChooseStartLanguage(translation, row.Settings, [&](const TTranslation&) {
            asked = true;
            return row.DialogChoice;
        });
        EXPECT_EQ(chosen, row.Expected);
        EXPECT_EQ(asked, row.DialogAsked);
        const std::string& last = program.Log.Lines().back();
        EXPECT_NE(last.find(chosen != 0 ? "Language setting successful" : "Language setting failed"),
                  std::string::npos)
            << last;
    }
    // One language file: it is taken without a dialog.
    const auto single = test::MakeTempDir("lif-single");
    test::WriteLif(single / "german.lif", GermanInfo(), {});
    TTranslation translation;
    ASSERT_TRUE(translation.LoadLanguageInfos(single));
    EXPECT_EQ(ChooseStartLanguage(translation, {}, {}), 3000);
}

TEST(FontTest, AdjustFontAppliesCharsetReplacementsAndMinimumSize) {
    TProgramContext program;
    const auto dir = test::MakeTempDir("lif-font");
    test::WriteLif(dir / "x.lif",
                   {"baseid=9000", "dname=X", "charset=GREEK_CHARSET", "defaultfont=Default Sans",
                    "ReplaceFontFrom0=Arial", "ReplaceFont0Enlargement=2", "DisableBoldFont0=1",
                    "ReplaceFontFrom1=Tahoma", "ReplaceFontTo1=Verdana", "ReplaceFontFrom3=Courier",
                    "ReplaceFontTo3=Mono", "minfontsize=10"},
                   {});
    TTranslation translation;
    ASSERT_TRUE(translation.LoadLanguageInfos(dir));
    ASSERT_TRUE(translation.SwitchToLanguage(9000));
    EXPECT_EQ(translation.CurrentInfo().FontReplacementCount, 3);
    struct TRow {
        TFontSpec In;
        TFontSpec Out;
    };
    const TRow rows[] = {
        {{u"Arial", 9, true, 0}, {u"Default Sans", 11, false, 161}},
        {{u"Tahoma", 12, true, 0}, {u"Verdana", 12, true, 161}},
        {{u"Times", 8, false, 0}, {u"Times", 10, false, 161}},
        // Only the first count of indices apply: index 3 lies beyond the three non-empty ones.
        {{u"Courier", 11, false, 0}, {u"Courier", 11, false, 161}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(ToUtf8(row.In.Name));
        TFontSpec font = row.In;
        EXPECT_EQ(translation.AdjustFont(font), row.Out);
    }
    EXPECT_EQ(CharsetValueOf(u"SHIFTJIS_CHARSET"), 128);
    EXPECT_EQ(CharsetValueOf(u"NO_SUCH_CHARSET"), 1);
}

TEST(ComponentTest, TranslateComponentFollowsTheRulesOfEachKind) {
    TProgramContext program;
    const auto dir = test::MakeTempDir("lif-comp");
    test::WriteLif(dir / "de.lif", GermanInfo({"charset=RUSSIAN_CHARSET"}),
                   {{"File", "Datei"},
                    {"Open", "Öffnen"},
                    {"Opens a file", "Öffnet eine Datei"},
                    {"Title", "Titel"},
                    {"-", "Trenner"},
                    {"Tree", "Baum"}});
    program.Translation = std::make_unique<TTranslation>();
    ASSERT_TRUE(program.Translation->LoadLanguageInfos(dir));
    ASSERT_TRUE(program.Translation->SwitchToLanguage(3000));

    TComponentDescription form{TComponentKind::Form, true, u"", u"File", {u"Arial", 9, false, 0}, {}, {}};
    TComponentDescription separator{TComponentKind::MenuItem, false, u"Open", u"-", {}, {}, {}};
    TComponentDescription menu{TComponentKind::MenuItem, false, u"Open", u"Open", {}, {}, {}};
    TComponentDescription label{
        TComponentKind::Label, true, u"Opens a file", u"Open", {u"Arial", 9, false, 0}, {}, {}};
    TComponentDescription tree{TComponentKind::Tree, true, u"", u"Tree", {u"Arial", 9, false, 0}, {}, {}};
    TComponentDescription caption{TComponentKind::FormCaption,     true, u"", u"", {},
                                  {{u"Title", {}}, {u"File", {}}}, {}};
    TComponentDescription other{TComponentKind::Other,   true, u"Open", u"Open",
                                {u"Arial", 9, false, 0}, {},   {}};
    other.Children = {label};
    form.Children = {separator, menu, tree, caption, other};
    program.Translation->TranslateComponent(form);

    EXPECT_EQ(form.Caption, u"Datei");
    EXPECT_EQ(form.Font.Charset, 204);
    EXPECT_EQ(form.Children[0].Caption, u"-");
    EXPECT_EQ(form.Children[0].Hint, u"Open"); // menu items have no hint
    EXPECT_EQ(form.Children[1].Caption, u"Öffnen");
    EXPECT_EQ(form.Children[2].Caption, u"Tree"); // a tree gets its font only
    EXPECT_EQ(form.Children[2].Font.Charset, 204);
    EXPECT_EQ(form.Children[3].CaptionTexts[0].Text, u"Titel");
    EXPECT_EQ(form.Children[3].CaptionTexts[1].Font.Charset, 204);
    EXPECT_EQ(form.Children[4].Hint, u"Öffnen");
    EXPECT_EQ(form.Children[4].Caption, u"Open");
    EXPECT_EQ(form.Children[4].Font.Charset, 0);
    EXPECT_EQ(form.Children[4].Children[0].Hint, u"Öffnet eine Datei");
    EXPECT_EQ(form.Children[4].Children[0].Caption, u"Öffnen");
}

TEST(DosDateTest, TheLanguagesDateFormatChoosesTheStyle) {
    // 9 March 2007, 14:05:06.
    const auto date = static_cast<std::uint16_t>((2007 - 1980) * 512 + 3 * 32 + 9);
    const auto time = static_cast<std::uint16_t>(14 * 2048 + 5 * 32 + 3);
    const std::tuple<const char*, std::u16string, std::u16string> rows[] = {
        {"fsDateFormat=1", u"09.03.2007 14:05", u"09.03.2007"},
        {"fsDateFormat=2", u"2007.03.09 14:05", u"2007.03.09"},
        {"fsDateFormat=3", u"", u""},
        {"fsDateFormat=0", u"", u""},
    };
    for (const auto& [line, dateTime, dateOnly] : rows) {
        SCOPED_TRACE(line);
        TProgramContext program;
        const auto dir = test::MakeTempDir("lif-date");
        test::WriteLif(dir / "x.lif", {"baseid=3000", "dname=X", line}, {});
        TTranslation translation;
        ASSERT_TRUE(translation.LoadLanguageInfos(dir));
        ASSERT_TRUE(translation.SwitchToLanguage(3000));
        EXPECT_EQ(translation.FormatDosDateTime(time, date), dateTime);
        EXPECT_EQ(translation.FormatDosDate(date), dateOnly);
    }
    // Without a language: format 1.
    TTranslation none;
    EXPECT_EQ(none.FormatDosDateTime(time, date), u"09.03.2007 14:05");
}

} // namespace
} // namespace recovery
