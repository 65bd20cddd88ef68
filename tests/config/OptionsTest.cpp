// The options: their values at creation with the OEM defaults, the mask list, and the round trip
// through the settings store (the per-user ini file in XDG_CONFIG_HOME, or resources/reg.ini).
#include "core/config/Options.h"

#include "core/config/IniRegistryFile.h"
#include "core/config/OEMIni.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace recovery {
namespace {

namespace fs = std::filesystem;

fs::path ConfigHome() {
    return fs::path(std::getenv("XDG_CONFIG_HOME"));
}

void SetOem(TProgramContext& Program, const std::string& Main) {
    Program.OEMIni = std::make_unique<TOEMIni>();
    Program.OEMIni->LoadFromPlainText("[main]\n" + Main);
}

TEST(OptionsTest, CreationTakesTheOemDefaults) {
    TProgramContext program;
    program.ProgramDir = test::MakeTempDir("opt-create");
    program.DebugLevel = 0;
    CreateOptions(program);
    EXPECT_EQ(program.DebugLevel, DebugLevelHigh);
    const TOptions& plain = program.Options;
    EXPECT_TRUE(plain.IgnoreAllErrors);
    EXPECT_FALSE(plain.FindMPEGAudio);
    EXPECT_EQ(plain.LostMaxSize, 8388608);
    EXPECT_TRUE(plain.PhysDriveAccess[0] && plain.PhysDriveAccess[1] && plain.PhysDriveAccess[128] &&
                plain.PhysDriveAccess[143]);
    EXPECT_FALSE(plain.PhysDriveAccess[2] || plain.PhysDriveAccess[127] || plain.PhysDriveAccess[144]);
    EXPECT_EQ(plain.FindFilesMaskList.size(), 6u);
    EXPECT_EQ(fs::path(plain.IniFileName), program.ProgramDir / "resources" / "reg.ini");
    EXPECT_FALSE(plain.UseIniFile);

    SetOem(program, "defaultIgnoreAllErrors=0\nFindMPEGAudio=1\nAnalyzeZipFiles=0\nUseShell32SystemIcons=1\n"
                    "FindZeroSizeFiles=1\nLostMinSizeDefault=512\nLostMaxSizeDefault=1000\n"
                    "redirectRegistryToProgramPath=1\nAddBadSecAutomatically=0\n");
    CreateOptions(program);
    const TOptions& oem = program.Options;
    EXPECT_FALSE(oem.IgnoreAllErrors);
    EXPECT_TRUE(oem.FindMPEGAudio);
    EXPECT_FALSE(oem.AnalyseZipFiles);
    EXPECT_TRUE(oem.UseSystemIcons);
    EXPECT_TRUE(oem.findZeroSizeFiles);
    EXPECT_FALSE(oem.AddBadSecAutomatically);
    EXPECT_EQ(oem.LostMinSize, 512);
    EXPECT_EQ(oem.LostMaxSize, 1000);
    EXPECT_TRUE(oem.UseIniFile);
}

TEST(OptionsTest, MaskListKeepsTrimmedNonEmptyPatterns) {
    const std::pair<std::u16string, std::vector<std::u16string>> rows[] = {
        {u"*.JPG; *.PCX", {u"*.JPG", u"*.PCX"}},
        {u" *.a ;; *.b;", {u"*.a", u"*.b"}},
        {u";;;", {}},
        {u"", {}},
        {u"\t*.c\t", {u"*.c"}},
        {u"a b;c", {u"a b", u"c"}},
    };
    for (const auto& [mask, expected] : rows) {
        SCOPED_TRACE(ToUtf8(mask));
        EXPECT_EQ(SplitMaskList(mask), expected);
    }
}

TEST(OptionsTest, RoundTripThroughTheUserOptionsFile) {
    TProgramContext program;
    program.ProgramDir = test::MakeTempDir("opt-trip");
    SetOem(program, "regkey=Round\\Trip\n");
    CreateOptions(program);
    TOptions saved = program.Options;
    saved.LogDriveAccess = false;
    saved.PhysDriveAccess[0] = false;
    saved.PhysDriveAccess[200] = true;
    saved.EnableCache = false;
    saved.FileListFont = {"Liberation Sans", 11, 255, -15, 120};
    saved.DeletedChar = u'\u00A7';
    saved.SkipWizardOnStart = true;
    saved.FindMPEGVideo = true;
    saved.LostMinSize = 4096;
    saved.LostMaxSize = -1;
    saved.RebuildFolderStruc = false;
    saved.allowSavingOnSameDevice = true;
    saved.RecoverOriginalAttributes = true;
    saved.SkipUsedClusters = false;
    saved.LanguageBaseID = 1234; // not stored: only the active language's baseid is
    const TOptionsStoreSettings store = OptionsStoreSettings(program.OEMIni.get());
    ASSERT_TRUE(SaveOptions(saved, store, 0).Ok());

    const fs::path file = ConfigHome() / "Round" / "Trip" / "options.ini";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = test::ReadFile(file);
    EXPECT_EQ(text.rfind("[HKEY_CURRENT_USER\\Round\\Trip]", 0), 0u) << text;
    EXPECT_EQ(text.find("LanguageBaseID"), std::string::npos);
    EXPECT_NE(text.find("DeletedChar=A700"), std::string::npos);

    TOptions loaded;
    ASSERT_TRUE(LoadOptions(loaded, store));
    EXPECT_EQ(loaded.LogDriveAccess, false);
    EXPECT_EQ(loaded.PhysDriveAccess, saved.PhysDriveAccess);
    EXPECT_EQ(loaded.EnableCache, false);
    EXPECT_EQ(loaded.FileListFont, saved.FileListFont);
    EXPECT_EQ(loaded.DeletedChar, saved.DeletedChar);
    EXPECT_TRUE(loaded.SkipWizardOnStart);
    EXPECT_TRUE(loaded.FindMPEGVideo);
    EXPECT_EQ(loaded.LostMinSize, 4096);
    EXPECT_EQ(loaded.LostMaxSize, -1);
    EXPECT_FALSE(loaded.RebuildFolderStruc);
    EXPECT_TRUE(loaded.allowSavingOnSameDevice);
    EXPECT_TRUE(loaded.RecoverOriginalAttributes);
    EXPECT_FALSE(loaded.SkipUsedClusters);
    EXPECT_NE(text.find("SkipUsedClusters=0"), std::string::npos) << text;
    EXPECT_EQ(loaded.LanguageBaseID, 0);

    // With an active language its baseid is stored, and read back.
    ASSERT_TRUE(SaveOptions(saved, store, 3000).Ok());
    TOptions again;
    ASSERT_TRUE(LoadOptions(again, store));
    EXPECT_EQ(again.LanguageBaseID, 3000);
}

TEST(OptionsTest, AKeyMissingFromTheStoreKeepsTheCurrentValue) {
    const fs::path file = ConfigHome() / "Keep" / "options.ini";
    test::WriteFile(file, "[HKEY_CURRENT_USER\\Keep]\nFindMPEGAudio=1\nLostMaxSize=77\nDeletedChar=0000\n"
                          "LostMinSize=garbage\n");
    TOptions options;
    options.FindLostFiles = false; // as an OEM default would have set it
    options.LostMinSize = 9;
    ASSERT_TRUE(LoadOptions(options, TOptionsStoreSettings{"Keep", false}));
    EXPECT_TRUE(options.FindMPEGAudio);
    EXPECT_EQ(options.LostMaxSize, 77);
    EXPECT_FALSE(options.FindLostFiles);
    EXPECT_EQ(options.LostMinSize, 9);    // unreadable value skipped
    EXPECT_EQ(options.DeletedChar, u'_'); // a NUL deleted character is not taken
    EXPECT_TRUE(options.IgnoreAllErrors);

    // A key without a section changes nothing and reports that nothing was read.
    TOptions untouched;
    untouched.FindLostFiles = false;
    EXPECT_FALSE(LoadOptions(untouched, TOptionsStoreSettings{"NoSuchKey", false}));
    EXPECT_FALSE(untouched.FindLostFiles);
}

TEST(OptionsTest, AnEmptyRegKeyNeitherLoadsNorSaves) {
    TProgramContext program;
    program.ProgramDir = test::MakeTempDir("opt-empty");
    SetOem(program, "regkey=\nredirectRegistryToProgramPath=1\n");
    CreateOptions(program);
    EXPECT_TRUE(SaveProgramOptions(program));
    EXPECT_FALSE(LoadProgramOptions(program));
    EXPECT_FALSE(fs::exists(program.ProgramDir / "resources"));
    program.Options.UseIniFile = false;
    EXPECT_TRUE(SaveProgramOptions(program));
    EXPECT_FALSE(fs::exists(UserOptionsFile("")));
}

TEST(OptionsTest, IniModeUsesRegIniBesideTheProgram) {
    TProgramContext program;
    program.ProgramDir = test::MakeTempDir("opt-ini");
    SetOem(program, "regkey=Portable\nredirectRegistryToProgramPath=1\nregkeyroot=HKEY_LOCAL_MACHINE\n");
    CreateOptions(program);
    program.Options.FindOfficeFiles = false;
    ASSERT_TRUE(SaveProgramOptions(program));
    const fs::path file = program.ProgramDir / "resources" / "reg.ini";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_NE(test::ReadFile(file).find("[HKEY_LOCAL_MACHINE\\Portable]"), std::string::npos);
    EXPECT_FALSE(fs::exists(ConfigHome() / "Portable"));
    CreateOptions(program);
    EXPECT_TRUE(program.Options.FindOfficeFiles);
    ASSERT_TRUE(LoadProgramOptions(program));
    EXPECT_FALSE(program.Options.FindOfficeFiles);
    bool logged = false;
    for (const std::string& line : program.Log.Lines()) {
        logged = logged ||
                 line.find("IniRegistryFile.Create: running in ini-file mode, filename") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(OptionsTest, AFailedSaveIsShownWithItsReason) {
    TProgramContext program;
    test::TScriptedInteraction interaction;
    program.Interaction = &interaction;
    program.ProgramDir = test::MakeTempDir("opt-fail");
    // resources is a file, so resources/reg.ini cannot be written.
    test::WriteFile(program.ProgramDir / "resources", "not a folder");
    SetOem(program, "regkey=Broken\nredirectRegistryToProgramPath=1\n");
    CreateOptions(program);
    EXPECT_FALSE(SaveProgramOptions(program));
    ASSERT_EQ(interaction.Questions.size(), 1u);
    EXPECT_EQ(interaction.Questions[0].rfind("message: Could not write to registry: ", 0), 0u)
        << interaction.Questions[0];
}

TEST(IniRegistryFileTest, BinaryDataNeedsRoomForEveryByte) {
    const auto dir = test::MakeTempDir("reg-bin");
    test::WriteFile(dir / "r.ini", "[HKEY_CURRENT_USER\\K]\nTwo=0A0b\nOdd=ABC\nBad=0G\n");
    TIniRegistryFile file(dir / "r.ini", true);
    ASSERT_TRUE(file.OpenKey("K", false));
    std::uint8_t buffer[4] = {1, 1, 1, 1};
    EXPECT_EQ(file.ReadBinaryData("Two", std::span<std::uint8_t>(buffer, 1)), 0u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(file.ReadBinaryData("Two", buffer), 2u);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0x0B);
    EXPECT_EQ(file.ReadBinaryData("Odd", buffer), 0u);
    EXPECT_EQ(file.ReadBinaryData("Bad", buffer), 0u);
    EXPECT_EQ(file.ReadBinaryData("Missing", buffer), 0u);
    EXPECT_FALSE(file.OpenKey("Other", false));
    EXPECT_TRUE(file.OpenKey("Other", true));
}

TEST(IniRegistryFileTest, KeyLevelsBecomeSafeFoldersBelowTheConfigHome) {
    const std::pair<std::string, fs::path> rows[] = {
        {"Draventa\\Recovery", fs::path("Draventa") / "Recovery"},
        {"..\\..\\etc", fs::path("_") / "_" / "etc"},
        {"a/b\\.\\c", fs::path("a_b") / "_" / "c"},
        {"\\\\x\\", fs::path("x")},
        {std::string("t\x01"
                     "ab"),
         fs::path("t_ab")},
        {"", fs::path("_")},
    };
    for (const auto& [key, relative] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(UserOptionsFile(key), ConfigHome() / relative / "options.ini");
    }
}

TEST(OptionsTest, TheLastFolderIsStoredAloneAndAtOnce) {
    TProgramContext program;
    program.ProgramDir = test::MakeTempDir("opt-last-folder");
    SetOem(program, "regkey=Draventa\\LastFolderTest\n");
    CreateOptions(program);
    program.Options.LastFolder = "/home/user/Bilder/Urlaub 2023";
    program.Options.FindMPEGAudio = !program.Options.FindMPEGAudio; // changed for this run only
    ASSERT_TRUE(SaveProgramLastFolder(program));
    TOptions stored;
    ASSERT_TRUE(LoadOptions(stored, OptionsStoreSettings(program.OEMIni.get())));
    EXPECT_EQ(stored.LastFolder, "/home/user/Bilder/Urlaub 2023");
    EXPECT_NE(stored.FindMPEGAudio, program.Options.FindMPEGAudio) << "the other options were not stored";
    // Saving all options keeps the folder too.
    program.Options.LastFolder = "/mnt/rescue";
    ASSERT_TRUE(SaveOptions(program.Options, OptionsStoreSettings(program.OEMIni.get()), 0).Ok());
    ASSERT_TRUE(LoadOptions(stored, OptionsStoreSettings(program.OEMIni.get())));
    EXPECT_EQ(stored.LastFolder, "/mnt/rescue");
}

} // namespace
} // namespace recovery
