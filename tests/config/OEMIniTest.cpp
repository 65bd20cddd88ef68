// The OEM configuration object: the start-up keys and their defaults, reads on demand, the 255-byte
// cut of ReadString, and the version comparison of the plug-in check.
#include "core/config/OEMIni.h"

#include "tests/config/ConfigFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(OEMIniTest, WithoutAFileEveryKeyHasItsDefault) {
    const TOEMIni oem(test::MakeTempDir("oem-none") / "oemconfig.ini");
    EXPECT_FALSE(oem.Loaded());
    EXPECT_EQ(oem.ProductNameLong, "");
    EXPECT_EQ(oem.DefaultLanguage, "English");
    EXPECT_EQ(oem.StartupWidth, 800);
    EXPECT_EQ(oem.StartupHeight, 600);
    EXPECT_EQ(oem.LeftToolbarColor, 16744576);
    EXPECT_EQ(oem.ToolBar1Color, 16777215);
    EXPECT_EQ(oem.LostMaxSizeDefault, 8388608);
    EXPECT_EQ(oem.Seperator1Width, 15);
    EXPECT_EQ(oem.Toolbar1Height, 76);
    EXPECT_TRUE(oem.UseImagesInMenu);
    EXPECT_TRUE(oem.HelpSystem);
    EXPECT_TRUE(oem.U3OnlyRemovableDrives);
    EXPECT_FALSE(oem.EnableWizard);
    EXPECT_FALSE(oem.EnableButtonFindLostData);
    EXPECT_TRUE(oem.EnableButtonWipe);
    EXPECT_FALSE(oem.RegKeyRootIsLocalMachine);
    EXPECT_EQ(oem.ReadString("main", "oemlibname", "none"), "none");
}

TEST(OEMIniTest, StartupKeysAreReadFromSectionMain) {
    const auto dir = test::MakeTempDir("oem-keys");
    test::WriteOemConfig(dir, "[MAIN]\nproductnamelong=Long Name\nProductName=Short\nstartupwidth=1024\n"
                              "enableWizard=1\nhelpsystem=0\nenableButtonWipe=2\nLostMaxSizeDefault=-5\n"
                              "regkeyroot=HKEY_LOCAL_MACHINE\n[other]\nstartupheight=1\n");
    const TOEMIni oem(dir / "oemconfig.ini");
    EXPECT_TRUE(oem.Loaded());
    EXPECT_EQ(oem.ProductNameLong, "Long Name");
    EXPECT_EQ(oem.ProductName, "Short");
    EXPECT_EQ(oem.StartupWidth, 1024);
    EXPECT_EQ(oem.StartupHeight, 600);
    EXPECT_TRUE(oem.EnableWizard);
    EXPECT_FALSE(oem.HelpSystem);
    EXPECT_TRUE(oem.EnableButtonWipe); // any non-zero integer is true
    EXPECT_EQ(oem.LostMaxSizeDefault, -5);
    EXPECT_TRUE(oem.RegKeyRootIsLocalMachine);
    const TProductTexts texts = oem.ProductTexts();
    EXPECT_EQ(texts.ProductNameLong, u"Long Name");
    EXPECT_EQ(texts.ProductNameShort, u"Short");
}

TEST(OEMIniTest, OnlyTheExactRootNameSelectsTheLocalMachine) {
    const std::pair<const char*, bool> rows[] = {
        {"HKEY_LOCAL_MACHINE", true},
        {"hkey_local_machine", false},
        {"HKEY_LOCAL_MACHINES", false},
        {"HKEY_CURRENT_USER", false},
        {"", false},
    };
    for (const auto& [root, expected] : rows) {
        SCOPED_TRACE(root);
        TOEMIni oem;
        oem.LoadFromPlainText(std::string("[main]\nregkeyroot=") + root + "\n");
        EXPECT_EQ(oem.RegKeyRootIsLocalMachine, expected);
    }
}

TEST(OEMIniTest, ReadStringCutsLongValuesTo255BytesOnACharacterBoundary) {
    struct TRow {
        std::string Value;
        std::size_t Expected;
    };
    const std::string euro = "\xE2\x82\xAC";
    std::string euros;
    for (int i = 0; i < 90; ++i) {
        euros += euro; // 270 bytes; 255 is a whole number of euro signs
    }
    const TRow rows[] = {
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(1000, 'a'), 255},
        {std::string(254, 'a') + "\xC3\xA4", 254}, // the umlaut would end at byte 256
        {std::string(253, 'a') + "\xC3\xA4", 255},
        {euros, 255},
        {"a" + euros, 253},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Value.size());
        TOEMIni oem;
        oem.LoadFromPlainText("[main]\nwebsite=" + row.Value + "\n");
        EXPECT_EQ(oem.ReadString("main", "website", "").size(), row.Expected);
        EXPECT_EQ(oem.WebSite.size(), row.Expected);
    }
}

TEST(OEMIniTest, VersionComparison) {
    struct TRow {
        const char* A;
        const char* B;
        int Expected;
    };
    const TRow rows[] = {
        {"2.0.1.1", "2.0.1.1", 0},  {"2.0.1.2", "2.0.1.1", 1},   {"2.0.0.9", "2.0.1.1", -1},
        {"10.0.0.0", "2.0.1.1", 1}, {"2.0.1", "2.0.1.1", -2},    {"2.0.1.1.0", "2.0.1.1", -2},
        {"", "2.0.1.1", -2},        {"2.0.1.1", "2.0.1", -2},    {"2.0.x.1", "2.0.1.1", -3},
        {"2..1.1", "2.0.1.1", -3},  {"2.0.1.-1", "2.0.1.1", -3}, {"3.0.0.0", "2.99.99.99", 1},
        {"2.0.1.10", "2.0.1.9", 1},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.A) + " vs " + row.B);
        EXPECT_EQ(CompareVersion(row.A, row.B), row.Expected);
    }
}

} // namespace
} // namespace recovery
