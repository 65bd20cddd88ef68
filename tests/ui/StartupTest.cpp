// The desktop program's start and stop sequence, run as a real process on the offscreen platform.
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace recovery::test {
namespace {

const std::vector<std::string> StartupLines = {
    "Recovery: Debug file created",
    "Recovery: checking multiples instances of program",
    "Recovery: Application.Initialize",
    "Recovery: Creating U3 application control",
    "Recovery: Checking command line parameters (0 params)",
    "Recovery: creating all forms",
    "Recovery: Application.Run",
    "Recovery: free remaining instances",
};

TEST(StartupTest, QuitAfterStartRunsTheWholeSequenceInOrder) {
    const auto dir = MakeTempDir("gui");
    const TProgramRun run = RunProgram(ProgramPath("recovery"), {"--quit-after-start"}, GuiOptions(dir));
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string log = ReadFile(dir / "dvn_session_log.txt");
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(log, StartupLines, &missing)) << "missing: " << missing << "\n" << log;
    EXPECT_NE(log.find(" NEW SESSION "), std::string::npos);
}

TEST(StartupTest, CommandLineWordsTakeEffect) {
    const auto dir = MakeTempDir("gui-args");
    const auto other = dir / "second log.txt";
    const TProgramRun run =
        RunProgram(ProgramPath("recovery"), {"--quit-after-start", "timestamp", "debugfile", other.string()},
                   GuiOptions(dir));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The first file keeps the lines up to the switch; the second one (its case kept) gets the rest.
    const std::string first = ReadFile(dir / "dvn_session_log.txt");
    const std::string second = ReadFile(other);
    EXPECT_NE(first.find("Recovery: Checking command line parameters (3 params)"), std::string::npos)
        << first;
    EXPECT_EQ(first.find("Recovery: Application.Run"), std::string::npos);
    EXPECT_NE(second.find(" NEW SESSION "), std::string::npos);
    EXPECT_NE(second.find(" - Recovery: Application.Run"), std::string::npos) << second;
}

TEST(StartupTest, SecondCopyBringsTheFirstToTheFrontAndKeepsItsLog) {
    const auto dir = MakeTempDir("gui-twice");
    TBackgroundProgram first(ProgramPath("recovery"), {}, GuiOptions(dir));
    const auto log = dir / "dvn_session_log.txt";
    for (int i = 0; i < 200 && ReadFile(log).find("Recovery: Application.Run") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(ReadFile(log).find("Recovery: Application.Run"), std::string::npos);

    const TProgramRun second = RunProgram(ProgramPath("recovery"), {"--quit-after-start"}, GuiOptions(dir));
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    for (int i = 0; i < 100 && ReadFile(log).find("another copy asked") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = ReadFile(log);
    // One session header: the second copy neither truncated nor wrote the running copy's log.
    EXPECT_EQ(text.find(" NEW SESSION "), text.rfind(" NEW SESSION "));
    EXPECT_NE(text.find("Recovery: another copy asked to come to the front"), std::string::npos) << text;
    EXPECT_TRUE(first.Running());
    first.Stop();
}

} // namespace
} // namespace recovery::test
