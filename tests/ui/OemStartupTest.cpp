// The OEM steps of the desktop program's start: the translation and the plug-in load in their places
// of the sequence, the plug-in is unloaded at the end, and a named plug-in that cannot be loaded ends
// the program with exit code 1.
#include "core/config/CryptedFileStream.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(OemStartupTest, TheBuiltPluginLoadsAndUnloadsInItsPlaces) {
    const auto dir = MakeTempDir("gui-oem");
    const TProgramRun run = RunProgram(ProgramPath("recovery"), {"--quit-after-start"}, GuiOptions(dir));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string log = ReadFile(dir / "dvn_session_log.txt");
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(
        log,
        {"Recovery: Creating U3 application control", "Recovery: Creating ttranslation instance",
         "reading language infos...", "Recovery: Checking command line parameters", "Recovery: InitOEMSystem",
         "TOemLib.Init: brandset", "Recovery: creating all forms", "Recovery: Application.Run",
         "Recovery: DoneOEMSystem", "Recovery: free remaining instances"},
        &missing))
        << "missing: " << missing << "\n"
        << log;
}

TEST(OemStartupTest, ANamedPluginThatFailsEndsTheProgramWithExitCodeOne) {
    // A program folder of its own: the program, and a configuration naming a plug-in that is not there.
    const auto folder = MakeTempDir("gui-oem-bad");
    std::filesystem::copy_file(ProgramPath("recovery"), folder / "recovery");
    ASSERT_TRUE(WriteCryptedFile(folder / "oemconfig.ini", "[main]\noemlibname=missing.so\n").Ok());
    const TProgramRun run = RunProgram(folder / "recovery", {"--quit-after-start"}, GuiOptions(folder));
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    const std::string log = ReadFile(folder / "dvn_session_log.txt");
    EXPECT_NE(log.find("Error loading missing.so."), std::string::npos) << log;
    EXPECT_EQ(log.find("Recovery: Application.Run"), std::string::npos);
}

} // namespace
} // namespace recovery::test
