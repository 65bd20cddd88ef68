#include "core/startup/CommandLine.h"

#include "core/startup/DebugBox.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recovery {
namespace {

using TKind = TCommandAction::TKind;

TCommandAction Act(TKind Kind) {
    return TCommandAction{Kind, 0, {}};
}
TCommandAction Level(int Value) {
    return TCommandAction{TKind::SetDebugLevel, Value, {}};
}
TCommandAction File(const std::string& Name) {
    return TCommandAction{TKind::SetDebugFile, 0, Name};
}

struct TCommandLineCase {
    const char* Name;
    std::vector<std::string> Params;
    bool KeepPathCase;
    std::vector<TCommandAction> Expected;
};

void PrintTo(const TCommandLineCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class CommandLine : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLine, ParsesIntoActions) {
    const TCommandLineCase& Case = GetParam();
    EXPECT_EQ(ParseCommandLine(Case.Params, Case.KeepPathCase), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        TCommandLineCase{"no parameters", {}, false, {}},
        TCommandLineCase{"usage first", {"/?"}, false, {Act(TKind::ShowUsage)}},
        // Parsing goes on after the usage box.
        TCommandLineCase{"usage then options",
                         {"/?", "DEBUGBOX", "DEBUGLEVEL", "LOW"},
                         false,
                         {Act(TKind::ShowUsage), Act(TKind::ShowDebugBox), Level(1)}},
        TCommandLineCase{"usage second is ignored", {"DEBUGBOX", "/?"}, false, {Act(TKind::ShowDebugBox)}},
        TCommandLineCase{"usage must be exact", {"/?x"}, false, {}},
        TCommandLineCase{"lower-case words", {"debuglevel", "low"}, false, {Level(1)}},
        TCommandLineCase{"level OFF", {"DEBUGLEVEL", "OFF"}, false, {Level(0)}},
        TCommandLineCase{"level MEDIUM", {"DEBUGLEVEL", "Medium"}, false, {Level(2)}},
        TCommandLineCase{"level HIGH", {"DEBUGLEVEL", "HIGH"}, false, {Level(3)}},
        TCommandLineCase{"level DISABLE", {"DEBUGLEVEL", "disable"}, false, {Level(10)}},
        TCommandLineCase{
            "unknown level word", {"DEBUGLEVEL", "VERBOSE", "DEBUGBOX"}, false, {Act(TKind::ShowDebugBox)}},
        TCommandLineCase{"number is no level word", {"DEBUGLEVEL", "3"}, false, {}},
        TCommandLineCase{"DEBUGLEVEL last", {"DEBUGBOX", "DEBUGLEVEL"}, false, {Act(TKind::ShowDebugBox)}},
        TCommandLineCase{"DEBUGFILE last", {"DEBUGFILE"}, false, {}},
        TCommandLineCase{"path upper-cased", {"DEBUGFILE", "c:\\x.txt"}, false, {File("C:\\X.TXT")}},
        TCommandLineCase{
            "path keeps its case", {"debugfile", "/home/Ann/log.txt"}, true, {File("/home/Ann/log.txt")}},
        TCommandLineCase{"non-ASCII path bytes untouched",
                         {"DEBUGFILE", "/tmp/\xC3\xA4.txt"},
                         false,
                         {File("/TMP/\xC3\xA4.TXT")}},
        // The word after DEBUGFILE names the file and is an option word too.
        TCommandLineCase{"file named DEBUGBOX",
                         {"DEBUGFILE", "DEBUGBOX"},
                         false,
                         {File("DEBUGBOX"), Act(TKind::ShowDebugBox)}},
        TCommandLineCase{"file named debugbox keeps case",
                         {"DEBUGFILE", "debugbox"},
                         true,
                         {File("debugbox"), Act(TKind::ShowDebugBox)}},
        TCommandLineCase{"file named DEBUGLEVEL",
                         {"DEBUGFILE", "DEBUGLEVEL", "LOW"},
                         false,
                         {File("DEBUGLEVEL"), Level(1)}},
        TCommandLineCase{
            "level word DEBUGFILE", {"DEBUGLEVEL", "DEBUGFILE", "x.txt"}, false, {File("X.TXT")}},
        TCommandLineCase{"level word DEBUGLEVEL", {"DEBUGLEVEL", "DEBUGLEVEL", "HIGH"}, false, {Level(3)}},
        TCommandLineCase{"file named /?", {"DEBUGFILE", "/?"}, false, {File("/?")}},
        TCommandLineCase{
            "all words in order",
            {"timestamp", "DebugFile", "a.txt", "TranslTest", "DEBUGLEVEL", "OFF", "DEBUGLEVEL", "DISABLE",
             "unknown"},
            false,
            {Act(TKind::SetTimeStamp), File("A.TXT"), Act(TKind::SetTranslTest), Level(0), Level(10)}}));

TEST(CommandLineUsage, TextIsExact) {
    const std::string Expected =
        "Usage:    RECOVERY.EXE [option1] [option2] ... [option n]\r\n"
        "Example:  RECOVERY DEBUGBOX\r\n"
        "\n"
        "DEBUGLEVEL [level]\t\tSet debug level: OFF (show everything), LOW, MEDIUM,\r\n"
        "HIGH (show only high level msgs), DISABLE (show nothing)\r\n"
        "DEBUGBOX\t\tShow debug box\r\n"
        "DEBUGFILE [filename]\t\tSet debugfile directory and filename\r\n"
        "TIMESTAMP\t\tUse timestamps for messages in debug box/file\r\n"
        "Command line options";
    EXPECT_EQ(CommandLineUsageText(), Expected);
}

TEST(CommandLineLevelWord, KnownWordsInAnyCaseAndNothingElse) {
    const std::pair<const char*, int> Rows[] = {
        {"OFF", DebugLevelOff},
        {"low", DebugLevelLow},
        {"MeDiUm", DebugLevelMedium},
        {"HIGH", DebugLevelHigh},
        {"DISABLE", DebugLevelDisable},
        {"", -1},
        {"HIGHER", -1},
        {"OF", -1},
        {"10", -1},
    };
    for (const auto& [Word, Expected] : Rows) {
        SCOPED_TRACE(Word);
        EXPECT_EQ(DebugLevelFromWord(Word), Expected);
    }
}

TEST(CommandLineImage, TheFirstWordThatIsNoOptionNamesTheImage) {
    const struct {
        std::vector<std::string> Params;
        std::string Image;
    } cases[] = {
        {{}, ""},
        {{"disk.img"}, "disk.img"},
        {{"DEBUGBOX", "/tmp/My Disk.img"}, "/tmp/My Disk.img"},
        {{"debuglevel", "low", "disk.img"}, "disk.img"},
        {{"DEBUGFILE", "log.txt", "TIMESTAMP"}, ""},
        {{"DEBUGFILE", "log.txt", "a.img", "b.img"}, "a.img"},
        {{"/?", "transltest"}, ""},
        {{"", "x.img"}, "x.img"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.Params));
        EXPECT_EQ(ImageFileArgument(row.Params), row.Image);
    }
}

} // namespace
} // namespace recovery
