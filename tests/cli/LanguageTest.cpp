// recovery-cli's texts in the language of the run: --lang with a language id or a baseid, the primary
// language when the exact id has no file, the locale when --lang is not given, and an unknown id.
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TProgramRun Cli(const std::vector<std::string>& Args, std::map<std::string, std::string> Env = {}) {
    TProgramOptions options;
    options.WorkDir = MakeTempDir("cli-lang");
    options.Env = std::move(Env);
    return RunProgram(ProgramPath("recovery-cli"), Args, options);
}

TEST(CliLanguageTest, HelpIsPrintedInTheChosenLanguage) {
    struct TRow {
        std::vector<std::string> Args;
        std::map<std::string, std::string> Env;
        bool German;
    };
    const TRow rows[] = {
        {{"--lang", "1031", "--help"}, {}, true},
        {{"--lang=3000", "--help"}, {}, true},
        {{"--lang", "2055", "--help"}, {}, true}, // German (Switzerland) has no file of its own
        {{"--lang", "1033", "--help"}, {{"LC_ALL", "de_DE.UTF-8"}}, false},
        {{"--lang", "1000", "--help"}, {}, false},
        {{"--help"}, {{"LC_ALL", "de_AT.UTF-8"}}, true},
        {{"--help"}, {{"LC_ALL", "C.UTF-8"}}, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Args.front() + (row.Env.empty() ? "" : " " + row.Env.begin()->second));
        const TProgramRun run = Cli(row.Args, row.Env);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out.find("Globale Optionen:") != std::string::npos, row.German) << run.Out;
        EXPECT_EQ(run.Out.find("Global options:") != std::string::npos, !row.German) << run.Out;
        // The layout stays: option names untranslated, one text per line, no carriage returns.
        EXPECT_NE(run.Out.find("  --lang ID"), std::string::npos);
        EXPECT_EQ(run.Out.find('\r'), std::string::npos);
    }
}

TEST(CliLanguageTest, UsageErrorsAndUnknownLanguages) {
    const TProgramRun german = Cli({"frobnicate"}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(german.ExitCode, 1);
    EXPECT_EQ(german.Err, "recovery-cli: unbekannter Befehl 'frobnicate' (siehe recovery-cli --help)\n");

    const TProgramRun badOption = Cli({"--no-such"}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(badOption.ExitCode, 1);
    EXPECT_EQ(badOption.Err, "recovery-cli: unbekannte Option '--no-such' (siehe recovery-cli --help)\n");

    for (const char* id : {"0", "abc", "70000", ""}) {
        SCOPED_TRACE(id);
        const TProgramRun run = Cli({"--lang", id, "--help"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find("unknown language"), std::string::npos) << run.Err;
    }
    // A well-formed id without a file: a warning, and the texts stay English.
    const TProgramRun unknown = Cli({"--lang", "1041", "--help"});
    EXPECT_EQ(unknown.ExitCode, 0);
    EXPECT_NE(unknown.Err.find("warning: no language file for 1041"), std::string::npos) << unknown.Err;
    EXPECT_NE(unknown.Out.find("Global options:"), std::string::npos);
}

TEST(CliLanguageTest, TheCliReadsTheConfigurationButNeverSavesOptionsNorLoadsThePlugin) {
    const auto dir = MakeTempDir("cli-config");
    TProgramOptions options;
    options.WorkDir = dir;
    const TProgramRun run = RunProgram(ProgramPath("recovery-cli"), {"--lang", "3000", "--help"}, options);
    ASSERT_EQ(run.ExitCode, 0);
    const std::string log = ReadFile(dir / "dvn_session_log.txt");
    std::string missing;
    EXPECT_TRUE(
        ContainsInOrder(log,
                        {"RecoveryCli: Creating ttranslation instance", "reading language infos...",
                         "RecoveryCli: InitOEMSystem", "this program loads no plug-in", "OEM version "},
                        &missing))
        << missing << "\n"
        << log;
    EXPECT_EQ(log.find("TOemLib.Init"), std::string::npos);
    const char* home = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(home) / "Draventa" / "Recovery" / "options.ini"));
}

} // namespace
} // namespace recovery::test
