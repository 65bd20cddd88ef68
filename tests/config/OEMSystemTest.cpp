// Loading the OEM system: the real plug-in and test plug-ins through InitOEMSystem, every refusal with
// its message and the end of the program, the plug-in's update through a recording process port, and
// the browser command, help pages and resource pictures.
#include "core/config/OEMSystem.h"

#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/config/ConfigFixtures.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

namespace fs = std::filesystem;

const std::string Suffix = RECOVERY_PLUGIN_SUFFIX;

fs::path RealPlugin() {
    return fs::path(RECOVERY_TEST_PROGRAM_DIR) / ("brandset" + Suffix);
}
fs::path TestPlugin(const std::string& Name) {
    return fs::path(RECOVERY_TEST_PLUGIN_DIR) / ("testbrandset_" + Name + Suffix);
}

bool LogHas(const TProgramContext& Program, const std::string& Needle) {
    for (const std::string& line : Program.Log.Lines()) {
        if (line.find(Needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A program folder (with a blank in its name) holding the given plug-in and a configuration naming it.
class TOEMSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        Program.ProgramDir = test::MakeTempDir("program folder");
        Program.Processes = &Processes;
        Program.Interaction = &Interaction;
    }

    void Install(const fs::path& Plugin, const std::string& Name, const std::string& MoreMain = "",
                 const std::string& LibSpecific = "") {
        // A library file is never rewritten in place: a copy loaded before may still be mapped.
        if (!Plugin.empty() && !fs::exists(Program.ProgramDir / Name)) {
            fs::copy_file(Plugin, Program.ProgramDir / Name);
            fs::permissions(Program.ProgramDir / Name, fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
        }
        test::WriteOemConfig(Program.ProgramDir, "[main]\nproductname=Testprodukt\nstartupwidth=1111\n"
                                                 "enableWizard=1\noemlibname=" +
                                                     Name + "\n" + MoreMain + "[libspecific]\n" +
                                                     LibSpecific);
    }

    TProgramContext Program;
    test::TRecordingProcessStarter Processes;
    test::TScriptedInteraction Interaction;
};

TEST_F(TOEMSystemTest, TheBuiltPluginLoadsPassesTheVersionCheckAndInitialises) {
    Install(RealPlugin(), "brandset" + Suffix);
    const TOEMInitResult result = InitOEMSystem(Program, true);
    EXPECT_FALSE(result.EndProgram);
    EXPECT_TRUE(result.Messages.empty());
    ASSERT_NE(Program.OEMPlugin, nullptr);
    EXPECT_GE(CompareVersion(Program.OEMPlugin->Version(), MinimumOemLibVersion), 0)
        << Program.OEMPlugin->Version();
    EXPECT_TRUE(LogHas(Program, "TOemLib.Init: brandset " + Program.OEMPlugin->Version()));
    EXPECT_EQ(Program.OEMPlugin->RunAfterLanguageIsSet(), 0);
    DoneOEMSystem(Program);
    EXPECT_EQ(Program.OEMPlugin, nullptr);
    EXPECT_EQ(Program.OEMIni, nullptr);
}

TEST_F(TOEMSystemTest, ThePluginReadsTheConfigurationThroughItsTable) {
    Install(TestPlugin("current"), "current" + Suffix);
    const TOEMInitResult result = InitOEMSystem(Program, true);
    ASSERT_FALSE(result.EndProgram);
    EXPECT_TRUE(LogHas(Program,
                       "TestBrandset.Init: product=Testprodukt width=1111 wizard=1 lang=en size=Size "
                       "version=10.0.0.0"))
        << (Program.Log.Lines().empty() ? "" : Program.Log.Lines().back());
}

TEST_F(TOEMSystemTest, EveryFailingPluginEndsTheProgramWithItsMessage) {
    struct TRow {
        const char* Name;
        std::string Source; // "" writes no file; "text" a regular file that is no library
        std::string FileName;
        std::string Caption; // expected message caption, "" for none
        std::string Text;    // expected message text, "" when no message is shown
    };
    const std::string dllError = "DLL Error ";
    const TRow rows[] = {
        {"too old", "old", "old" + Suffix, "", "Please use oem.dll fileversion >= 2.0.1.1."},
        {"no version export", "noversion", "nv" + Suffix, "", "Please use oem.dll fileversion >= 2.0.1.1."},
        {"no GetOemLib", "nolib", "nolib" + Suffix, Format("DLL Error %d", {ESRCH}),
         "Error loading nolib" + Suffix + "."},
        {"Init refuses", "refuse", "refuse" + Suffix, "", ""},
        {"version no number", "badversion", "bad" + Suffix, "DLL Error 255",
         "Error loading bad" + Suffix + "."},
        {"missing file", "", "missing" + Suffix, Format("DLL Error %d", {ENOENT}),
         "Error loading missing" + Suffix + "."},
        {"not a library", "text", "text" + Suffix, Format("DLL Error %d", {ENOEXEC}),
         "Error loading text" + Suffix + "."},
        {"path in the name", "", "../brandset" + Suffix, Format("DLL Error %d", {EINVAL}),
         "Error loading ../brandset" + Suffix + "."},
        {"absolute name", "", RealPlugin().string(), Format("DLL Error %d", {EINVAL}),
         "Error loading " + RealPlugin().string() + "."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TProgramContext program;
        test::TScriptedInteraction interaction;
        program.Interaction = &interaction;
        program.ProgramDir = test::MakeTempDir("failing");
        if (row.Source == "text") {
            test::WriteFile(program.ProgramDir / row.FileName, "not a shared library\n");
        } else if (!row.Source.empty()) {
            fs::copy_file(TestPlugin(row.Source), program.ProgramDir / row.FileName);
        }
        test::WriteOemConfig(program.ProgramDir, "[main]\noemlibname=" + row.FileName + "\n");
        const TOEMInitResult result = InitOEMSystem(program, true);
        EXPECT_TRUE(result.EndProgram);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(program.OEMPlugin, nullptr);
        if (row.Text.empty()) {
            EXPECT_TRUE(result.Messages.empty());
        } else {
            ASSERT_FALSE(result.Messages.empty());
            EXPECT_EQ(ToUtf8(result.Messages.back().Caption), row.Caption);
            EXPECT_EQ(ToUtf8(result.Messages.back().Text), row.Text);
        }
    }
}

TEST_F(TOEMSystemTest, AThreePartVersionIsNotComparableAndPasses) {
    Install(TestPlugin("three"), "three" + Suffix);
    const TOEMInitResult result = InitOEMSystem(Program, true);
    EXPECT_FALSE(result.EndProgram);
    ASSERT_NE(Program.OEMPlugin, nullptr);
    EXPECT_EQ(Program.OEMPlugin->Version(), "2.0.1");
}

TEST_F(TOEMSystemTest, UnsafePluginFilesAreRefused) {
    Install(RealPlugin(), "brandset" + Suffix);
    fs::permissions(Program.ProgramDir / ("brandset" + Suffix), fs::perms::group_write,
                    fs::perm_options::add);
    TOEMInitResult result = InitOEMSystem(Program, true);
    EXPECT_TRUE(result.EndProgram);
    ASSERT_FALSE(result.Messages.empty());
    EXPECT_EQ(ToUtf8(result.Messages.back().Caption), Format("DLL Error %d", {EACCES}));

    // A link to a good plug-in is not a regular file either.
    fs::create_symlink(RealPlugin(), Program.ProgramDir / ("link" + Suffix));
    test::WriteOemConfig(Program.ProgramDir, "[main]\noemlibname=link" + Suffix + "\n");
    result = InitOEMSystem(Program, true);
    EXPECT_TRUE(result.EndProgram);
    EXPECT_EQ(Program.OEMPlugin, nullptr);
}

TEST_F(TOEMSystemTest, NoPluginNamedOrNoneWantedMeansNone) {
    Install({}, "");
    TOEMInitResult result = InitOEMSystem(Program, true);
    EXPECT_FALSE(result.EndProgram);
    EXPECT_EQ(Program.OEMPlugin, nullptr);
    EXPECT_TRUE(LogHas(Program, "no plug-in configured"));

    Install({}, "missing" + Suffix);
    result = InitOEMSystem(Program, false);
    EXPECT_FALSE(result.EndProgram);
    EXPECT_EQ(Program.OEMPlugin, nullptr);

    // Without any configuration file the defaults apply and nothing is loaded.
    fs::remove(Program.ProgramDir / "oemconfig.ini");
    result = InitOEMSystem(Program, true);
    EXPECT_FALSE(result.EndProgram);
    ASSERT_NE(Program.OEMIni, nullptr);
    EXPECT_EQ(Program.OEMIni->StartupWidth, 800);
    EXPECT_TRUE(LogHas(Program, "using the defaults"));
}

TEST_F(TOEMSystemTest, RunUpdateStartsTheConfiguredCommandWithoutAShell) {
    const std::string folder = Program.ProgramDir.string();
    struct TRow {
        const char* Name;
        std::string UpdateUrl;
        bool Hidden;
        std::vector<std::vector<std::string>> Started;
        std::vector<std::string> Opened;
    };
    const TRow rows[] = {
        {"address",
         "https://example.org/u?lang=%langcode%",
         false,
         {},
         {"https://example.org/u?lang=%langcode%"}},
        {"address in any case", "hTtP://example.org/%apppath%", false, {}, {"hTtP://example.org/%apppath%"}},
        {"command with placeholders",
         "\"%apppath%/update tool\" --lang=%langcode% --dir %apppath% \"two words\"",
         false,
         {{folder + "/update tool", "--lang=en", "--dir", folder, "two words"}},
         {}},
        {"hidden command", "updater ; rm -rf x", true, {{"updater", ";", "rm", "-rf", "x"}}, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Processes = {};
        Install(RealPlugin(), "brandset" + Suffix, "",
                "updateurl=" + row.UpdateUrl + "\nrunUpdateURLAsHiddenProcess=" + (row.Hidden ? "1" : "0") +
                    "\n");
        ASSERT_FALSE(InitOEMSystem(Program, true).EndProgram);
        EXPECT_EQ(Program.OEMPlugin->RunUpdate(), 33);
        EXPECT_EQ(Processes.Started, row.Started);
        EXPECT_EQ(Processes.Opened, row.Opened);
        if (!row.Started.empty()) {
            EXPECT_EQ(Processes.StartedHidden.front(), row.Hidden);
        }
        DoneOEMSystem(Program);
    }
}

TEST_F(TOEMSystemTest, AFailedUpdateLaunchIsShownAndAnswersZero) {
    Processes.Fail = true;
    Install(RealPlugin(), "brandset" + Suffix, "", "updateurl=updater --now\n");
    ASSERT_FALSE(InitOEMSystem(Program, true).EndProgram);
    EXPECT_EQ(Program.OEMPlugin->RunUpdate(), 0);
    ASSERT_EQ(Interaction.Questions.size(), 1u);
    EXPECT_EQ(Interaction.Questions[0], "message: TOemLib.RunUpdate: Error launching updater param=--now");

    Install(RealPlugin(), "brandset" + Suffix, "", "updateurl=updater\nrunUpdateURLAsHiddenProcess=1\n");
    ASSERT_FALSE(InitOEMSystem(Program, true).EndProgram);
    EXPECT_EQ(Program.OEMPlugin->RunUpdate(), 0);
    ASSERT_EQ(Interaction.Questions.size(), 2u);
    EXPECT_EQ(Interaction.Questions[1].rfind("message: TOemLib.RunUpdate: error in runprocess: ", 0), 0u);

    Processes = {};
    Install(RealPlugin(), "brandset" + Suffix, "", "updateurl=\n");
    ASSERT_FALSE(InitOEMSystem(Program, true).EndProgram);
    EXPECT_EQ(Program.OEMPlugin->RunUpdate(), 0);
    EXPECT_TRUE(Processes.Started.empty());
}

TEST_F(TOEMSystemTest, OpenAddressUsesTheBrowserCommandAsAnArgumentVector) {
    const std::string address = "https://example.org/a b;c&d=$(x)";
    struct TRow {
        std::string BrowserCmd;
        std::vector<std::vector<std::string>> Started;
        std::vector<std::string> Opened;
    };
    const TRow rows[] = {
        {"", {}, {address}},
        {"   ", {}, {address}},
        {"firefox --new-window %s", {{"firefox", "--new-window", address}}, {}},
        {"\"/opt/My Browser/browse\"", {{"/opt/My Browser/browse", address}}, {}},
        {"browse --url=%s --again=%s", {{"browse", "--url=" + address, "--again=" + address}}, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.BrowserCmd);
        Processes = {};
        Program.OEMIni = std::make_unique<TOEMIni>();
        Program.OEMIni->LoadFromPlainText("[main]\nbrowsercmd=" + row.BrowserCmd + "\n");
        EXPECT_TRUE(OpenAddress(address).Ok());
        EXPECT_EQ(Processes.Started, row.Started);
        EXPECT_EQ(Processes.Opened, row.Opened);
    }
}

TEST_F(TOEMSystemTest, HelpPagesOpenAsEncodedFileUrls) {
    EXPECT_EQ(HelpPageUrl("/opt/My Prog", "english\\userguide.htm#start"),
              "file:///opt/My%20Prog/help/english/userguide.htm#start");
    EXPECT_EQ(HelpPageUrl("/p", "deutsch\\Über uns.htm"), "file:///p/help/deutsch/%C3%9Cber%20uns.htm");
    EXPECT_EQ(HelpPageUrl("/p", "a%b?c.htm"), "file:///p/help/a%25b%3Fc.htm");

    Program.OEMIni = std::make_unique<TOEMIni>();
    EXPECT_TRUE(OpenHelp("english\\recovery.htm"));
    ASSERT_EQ(Processes.Opened.size(), 1u);
    EXPECT_EQ(Processes.Opened[0].rfind("file://", 0), 0u);
    EXPECT_TRUE(LogHas(Program, "Help.OpenHelp: executing file://"));

    Processes.Fail = true;
    EXPECT_FALSE(OpenHelp("english\\recovery.htm"));
    ASSERT_EQ(Interaction.Questions.size(), 1u);
    EXPECT_EQ(Interaction.Questions[0].rfind("message: Cannot launch: file://", 0), 0u);
}

TEST_F(TOEMSystemTest, ResourcePicturesComeFromTheResourcesFolderOnly) {
    test::WriteFile(Program.ProgramDir / "resources" / "logo.bmp", "BM" + std::string(60, '\0'));
    test::WriteFile(Program.ProgramDir / "resources" / "notes.bmp", "just text, no picture");
    EXPECT_TRUE(LoadResourceBitmap("logo.bmp").Ok());
    EXPECT_EQ(LoadResourceBitmap("missing.bmp").Error().Code, TErrorCode::NotFound);
    EXPECT_EQ(LoadResourceBitmap("notes.bmp").Error().Code, TErrorCode::Corrupt);
    EXPECT_EQ(LoadResourceBitmap("../resources/logo.bmp").Error().Code, TErrorCode::InvalidArgument);
}

} // namespace
} // namespace recovery
