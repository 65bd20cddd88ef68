#include "core/startup/DebugBox.h"

#include "core/startup/ProgramContext.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recovery {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// Single-digit fields everywhere, so a missing zero pad shows.
class TFixedClock final : public IClock {
public:
    std::int64_t TickMs() override { return 1000; }
    TLocalTime Now() override { return TLocalTime{2024, 3, 7, 9, 5, 3, 0}; }
};

std::string SessionHeader() {
    return "\r\n" + std::string(20, '-') + " NEW SESSION " + std::string(20, '-') + "\r\n" +
           "07.03.2024 - 09:05:03\r\n" + std::string(60, '-') + "\r\n";
}

bool StartsWith(const std::string& Text, const std::string& Prefix) {
    return Text.rfind(Prefix, 0) == 0;
}

bool EndsWith(const std::string& Text, const std::string& Suffix) {
    return Text.size() >= Suffix.size() &&
           Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

fs::perms ModeOf(const fs::path& Path) {
    return fs::status(Path).permissions() & fs::perms::mask;
}

TEST(DebugBox, FileStartsWithSessionHeaderThenEveryLine) {
    TFixedClock Clock;
    const fs::path Path = MakeTempDir("log") / "session.txt";
    TDebugBox Box(Clock);
    Box.SetDebugFile(Path.string());
    EXPECT_EQ(Box.DebugFileName(), Path.string());

    Box.AddLine("first");
    Box.AddLine(""); // several callers log an empty text as a separator
    Box.AddLine("third");

    EXPECT_EQ(ReadFile(Path), SessionHeader() + "first\r\n\r\nthird\r\n");
    // The header is written to the file only.
    EXPECT_EQ(Box.Lines(), (std::vector<std::string>{"first", "", "third"}));
}

TEST(DebugBox, NewLogIsPrivateAndAnOldOneIsReplacedKeepingItsMode) {
    TFixedClock Clock;
    const fs::path Dir = MakeTempDir("log");
    {
        TDebugBox Box(Clock);
        Box.SetDebugFile((Dir / "new.txt").string());
    }
    EXPECT_EQ(ModeOf(Dir / "new.txt"), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path Old = Dir / "old.txt";
    WriteFile(Old, std::string(500, 'x') + "\r\nan earlier session that is longer than the new one\r\n");
    fs::permissions(Old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        TDebugBox Box(Clock);
        Box.SetDebugFile(Old.string());
        Box.AddLine("only this");
    }
    EXPECT_EQ(ReadFile(Old), SessionHeader() + "only this\r\n");
    EXPECT_EQ(ModeOf(Old), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(DebugBox, SecondFileGetsItsOwnHeaderAndTheFirstKeepsItsLines) {
    TFixedClock Clock;
    const fs::path Dir = MakeTempDir("log");
    TDebugBox Box(Clock);
    Box.SetDebugFile((Dir / "a.txt").string());
    Box.AddLine("into a");
    Box.SetDebugFile((Dir / "b.txt").string());
    Box.AddLine("into b");
    Box.SetDebugFile(""); // an empty name changes nothing
    Box.AddLine("also b");

    EXPECT_EQ(ReadFile(Dir / "a.txt"), SessionHeader() + "into a\r\n");
    EXPECT_EQ(ReadFile(Dir / "b.txt"), SessionHeader() + "into b\r\nalso b\r\n");
    EXPECT_EQ(Box.DebugFileName(), (Dir / "b.txt").string());
}

TEST(DebugBox, LevelIsWrittenExactlyWhenNotAboveTheThreshold) {
    struct TRow {
        int Threshold;
        int Level;
        bool Written;
    };
    const TRow Rows[] = {
        {DebugLevelOff, 1, false},     {DebugLevelOff, 3, false},      {DebugLevelLow, 1, true},
        {DebugLevelLow, 2, false},     {DebugLevelMedium, 2, true},    {DebugLevelMedium, 3, false},
        {DebugLevelHigh, 3, true},     {DebugLevelHigh, 4, false},     {DebugLevelDisable, 1, true},
        {DebugLevelDisable, 10, true}, {DebugLevelDisable, 11, false},
    };
    TFixedClock Clock;
    for (const TRow& Row : Rows) {
        SCOPED_TRACE("threshold " + std::to_string(Row.Threshold) + ", level " + std::to_string(Row.Level));
        TProgramContext Context(Clock);
        Context.DebugLevel = Row.Threshold;
        LogMsg("plain", Row.Level);
        LogMsgTimed("timed", Row.Level);
        const std::vector<std::string> Expected =
            Row.Written ? std::vector<std::string>{"plain", "timed   09:05:03"} : std::vector<std::string>{};
        EXPECT_EQ(Context.Log.Lines(), Expected);
    }
}

TEST(DebugBox, TimedLineWithTimeStampCarriesTheTimeTwice) {
    TFixedClock Clock;
    const fs::path Path = MakeTempDir("log") / "session.txt";
    TProgramContext Context(Clock);
    Context.Log.SetDebugFile(Path.string());
    LogMsgTimed("Recovery: Debug file created");
    Context.Log.TimeStamp = true;
    LogMsgTimed("Recovery: creating all forms");
    LogMsg("Recovery: Application.Run");

    const std::vector<std::string> Expected = {
        "Recovery: Debug file created   09:05:03",
        "09:05:03 - Recovery: creating all forms   09:05:03",
        "09:05:03 - Recovery: Application.Run",
    };
    EXPECT_EQ(Context.Log.Lines(), Expected);
    EXPECT_EQ(ReadFile(Path),
              SessionHeader() + Expected[0] + "\r\n" + Expected[1] + "\r\n" + Expected[2] + "\r\n");
}

// Each row plants something under the log name that must not become our log; Untouched checks that the
// thing behind it kept what it had.
TEST(DebugBox, RefusedLogPathLeavesTheWindowAsOnlyOutput) {
    struct TRow {
        const char* Name;
        std::function<fs::path(const fs::path&)> Plant;
        std::function<void(const fs::path&)> Untouched;
        const char* Reason;
    };
    const std::vector<TRow> Rows = {
        {"missing folder", [](const fs::path& Dir) { return Dir / "absent" / "log.txt"; },
         [](const fs::path& Dir) { EXPECT_FALSE(fs::exists(Dir / "absent")); }, "No such file or directory"},
        {"folder",
         [](const fs::path& Dir) {
             fs::create_directory(Dir / "log.txt");
             return Dir / "log.txt";
         },
         [](const fs::path& Dir) { EXPECT_TRUE(fs::is_empty(Dir / "log.txt")); }, "Is a directory"},
        {"link to a file",
         [](const fs::path& Dir) {
             WriteFile(Dir / "target.txt", "precious");
             fs::create_symlink(Dir / "target.txt", Dir / "log.txt");
             return Dir / "log.txt";
         },
         [](const fs::path& Dir) { EXPECT_EQ(ReadFile(Dir / "target.txt"), "precious"); }, "symbolic link"},
        {"dangling link",
         [](const fs::path& Dir) {
             fs::create_symlink(Dir / "nowhere.txt", Dir / "log.txt");
             return Dir / "log.txt";
         },
         [](const fs::path& Dir) { EXPECT_FALSE(fs::exists(Dir / "nowhere.txt")); }, "symbolic link"},
        {"fifo",
         [](const fs::path& Dir) {
             EXPECT_EQ(::mkfifo((Dir / "log.txt").c_str(), 0600), 0);
             return Dir / "log.txt";
         },
         [](const fs::path& Dir) { EXPECT_TRUE(fs::is_fifo(Dir / "log.txt")); }, "not a regular file"},
        {"second name of a file",
         [](const fs::path& Dir) {
             WriteFile(Dir / "keep.txt", "precious");
             fs::create_hard_link(Dir / "keep.txt", Dir / "log.txt");
             return Dir / "log.txt";
         },
         [](const fs::path& Dir) { EXPECT_EQ(ReadFile(Dir / "keep.txt"), "precious"); },
         "more than one name"},
    };
    TFixedClock Clock;
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const fs::path Dir = MakeTempDir("refused");
        const fs::path Path = Row.Plant(Dir);
        TDebugBox Box(Clock);
        std::vector<std::string> Observed;
        Box.OnLine = [&Observed](const std::string& Line) { Observed.push_back(Line); };

        Box.SetDebugFile(Path.string());
        Box.AddLine("after");

        EXPECT_EQ(Box.DebugFileName(), "");
        ASSERT_EQ(Box.Lines().size(), 2u);
        const std::string& Exception = Box.Lines()[0];
        EXPECT_TRUE(StartsWith(Exception, "EXCEPTION occured creating debug output file: ")) << Exception;
        EXPECT_TRUE(EndsWith(Exception, " (TDebugbox.Create)")) << Exception;
        EXPECT_NE(Exception.find(Row.Reason), std::string::npos) << Exception;
        EXPECT_EQ(Box.Lines()[1], "after");
        EXPECT_EQ(Observed, Box.Lines());
        Row.Untouched(Dir);
    }
}

TEST(DebugBox, LogOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    TFixedClock Clock;
    const fs::path Path = MakeTempDir("log") / "log.txt";
    WriteFile(Path, "someone else's");
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    TDebugBox Box(Clock);
    Box.SetDebugFile(Path.string());
    EXPECT_EQ(Box.DebugFileName(), "");
    ASSERT_EQ(Box.Lines().size(), 1u);
    EXPECT_NE(Box.Lines()[0].find("another user"), std::string::npos) << Box.Lines()[0];
    EXPECT_EQ(ReadFile(Path), "someone else's");
}

TEST(DebugBox, LogHeldByAnotherWriterIsNotTruncated) {
    TFixedClock Clock;
    const fs::path Path = MakeTempDir("log") / "log.txt";
    {
        TDebugBox First(Clock);
        First.SetDebugFile(Path.string());
        First.AddLine("first copy");

        // A second open file description, as a second copy of the program would have.
        TDebugBox Second(Clock);
        Second.SetDebugFile(Path.string());
        EXPECT_EQ(Second.DebugFileName(), "");
        ASSERT_EQ(Second.Lines().size(), 1u);
        EXPECT_NE(Second.Lines()[0].find("in use by another process"), std::string::npos)
            << Second.Lines()[0];

        First.AddLine("still here");
        EXPECT_EQ(ReadFile(Path), SessionHeader() + "first copy\r\nstill here\r\n");
    }
    // Once the holder is gone the next start replaces the log as usual.
    TDebugBox Third(Clock);
    Third.SetDebugFile(Path.string());
    EXPECT_EQ(Third.DebugFileName(), Path.string());
    EXPECT_EQ(ReadFile(Path), SessionHeader());
}

TEST(DebugBox, ControlCharactersCannotForgeALine) {
    TFixedClock Clock;
    const fs::path Path = MakeTempDir("log") / "log.txt";
    TDebugBox Box(Clock);
    Box.SetDebugFile(Path.string());
    Box.AddLine("file: evil\r\n09:00:00 - Recovery: forged\x1b[2J");

    const std::string Escaped = "file: evil\\x0D\\x0A09:00:00 - Recovery: forged\\x1B[2J";
    EXPECT_EQ(Box.Lines(), std::vector<std::string>{Escaped});
    EXPECT_EQ(ReadFile(Path), SessionHeader() + Escaped + "\r\n");
}

// The child of the exit test below: it may write the header and no byte more, so its first line fails
// with EFBIG. It prints the window list and tells by its exit code whether file output ended.
[[noreturn]] void LogBeyondFileSizeLimit(const fs::path& Path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t Limit = SessionHeader().size();
    const rlimit FileSize{Limit, Limit};
    if (::setrlimit(RLIMIT_FSIZE, &FileSize) != 0) {
        std::_Exit(2);
    }
    TFixedClock Clock;
    TDebugBox Box(Clock);
    Box.SetDebugFile(Path.string());
    Box.AddLine("over the limit");
    Box.AddLine("later");
    for (const std::string& Line : Box.Lines()) {
        std::fprintf(stderr, "[%s]\n", Line.c_str());
    }
    std::_Exit(Box.DebugFileName().empty() ? 0 : 1);
}

TEST(DebugBox, FailedWriteEndsFileOutputAndIsReportedInTheWindowOnly) {
    const fs::path Path = MakeTempDir("log") / "log.txt";
    EXPECT_EXIT(LogBeyondFileSizeLimit(Path), testing::ExitedWithCode(0),
                "\\[over the limit\\]\n\\[EXCEPTION occured writing debug output: File too large at address: "
                "[^ ]+ \\(TDebugbox\\.Add\\)\\]\n\\[later\\]\n");
    EXPECT_EQ(ReadFile(Path), SessionHeader());
}

TEST(EscapeForLog, ControlsAndMalformedUtf8BecomeHexEscapes) {
    struct TRow {
        const char* Name;
        std::string Input;
        std::string Expected;
    };
    const std::vector<TRow> Rows = {
        {"plain ASCII", "Recovery: C:\\X.TXT (12 %)", "Recovery: C:\\X.TXT (12 %)"},
        {"line feed", "a\nb", "a\\x0Ab"},
        {"carriage return", "a\rb", "a\\x0Db"},
        {"tab", "a\tb", "a\\x09b"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"last control 0x1F", "\x1F", "\\x1F"},
        {"DEL", "\x7F", "\\x7F"},
        {"two-byte character",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"three-byte character", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation", "a\x80z", "a\\x80z"},
        {"lone Latin-1 byte", "caf\xE9", "caf\\xE9"},
        {"cut sequence at end", "x\xE2\x82", "x\\xE2\\x82"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"invalid lead", "\xFF\xFE", "\\xFF\\xFE"},
        {"C1 next line", "a\xC2\x85z", "a\\xC2\\x85z"},
        {"line separator", "a\xE2\x80\xA8z", "a\\xE2\\x80\\xA8z"},
        {"first non-control after C1", "\xC2\xA0", "\xC2\xA0"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(EscapeForLog(Row.Input), Row.Expected);
    }
}

} // namespace
} // namespace recovery
