#include "core/config/OEMIni.h"

#include "core/config/ConfigFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <charconv>
#include <vector>

namespace recovery {

namespace {

template <typename TValue> struct TKeyRow {
    const char* Key;
    TValue TOEMIni::*Field;
    TValue Default;
};

// The start-up keys of section "main" with their defaults, in the order they are read.
const TKeyRow<std::string> StringKeys[] = {
    {"productname", &TOEMIni::ProductName, ""},
    {"productnamelong", &TOEMIni::ProductNameLong, ""},
    {"regkey", &TOEMIni::RegKey, ""},
    {"regkeyroot", &TOEMIni::RegKeyRoot, ""},
    {"version", &TOEMIni::Version, ""},
    {"build", &TOEMIni::Build, ""},
    {"website", &TOEMIni::WebSite, ""},
    {"company", &TOEMIni::Company, ""},
    {"browsercmd", &TOEMIni::BrowserCmd, ""},
    {"filesigdb", &TOEMIni::FileSigDB, ""},
    {"defaultLanguage", &TOEMIni::DefaultLanguage, "English"},
    {"productadditional", &TOEMIni::ProductAdditional, ""},
};

const TKeyRow<int> IntegerKeys[] = {
    {"startupwidth", &TOEMIni::StartupWidth, 800},
    {"startupheight", &TOEMIni::StartupHeight, 600},
    {"LeftToolbarColor", &TOEMIni::LeftToolbarColor, 16744576},
    {"ToolBar1Color", &TOEMIni::ToolBar1Color, 16777215},
    {"MinWidth", &TOEMIni::MinWidth, 0},
    {"MinHeight", &TOEMIni::MinHeight, 0},
    {"LostMinSizeDefault", &TOEMIni::LostMinSizeDefault, 0},
    {"LostMaxSizeDefault", &TOEMIni::LostMaxSizeDefault, 8388608},
    {"Seperator1Width", &TOEMIni::Seperator1Width, 15},
    {"Seperator3Width", &TOEMIni::Seperator3Width, 15},
    {"Toolbar1Height", &TOEMIni::Toolbar1Height, 76},
};

const TKeyRow<bool> BoolKeys[] = {
    {"UseMSUserDefaultLangID", &TOEMIni::UseMSUserDefaultLangID, false},
    {"TranslateCaption", &TOEMIni::TranslateCaption, false},
    {"ListViewGridLinesEnabled", &TOEMIni::ListViewGridLinesEnabled, false},
    {"ListViewRowSelectEnabled", &TOEMIni::ListViewRowSelectEnabled, false},
    {"UseImagesInMenu", &TOEMIni::UseImagesInMenu, true},
    {"showNativeLanguagesNames", &TOEMIni::ShowNativeLanguagesNames, false},
    {"showBuildInTitleBar", &TOEMIni::ShowBuildInTitleBar, false},
    {"showBuildInAboutDlg", &TOEMIni::ShowBuildInAboutDlg, true},
    {"showVersionInTitleBar", &TOEMIni::ShowVersionInTitleBar, true},
    {"showVersionInAboutDlg", &TOEMIni::ShowVersionInAboutDlg, true},
    {"showLogoInGUI", &TOEMIni::ShowLogoInGUI, true},
    {"showIconInAbout", &TOEMIni::ShowIconInAbout, true},
    {"helpsystem", &TOEMIni::HelpSystem, true},
    {"enableWizard", &TOEMIni::EnableWizard, false},
    {"enableFindLostData", &TOEMIni::EnableFindLostData, false},
    {"enablePROWelcomeDialog", &TOEMIni::EnablePROWelcomeDialog, false},
    {"enableSTDWelcomeDialog", &TOEMIni::EnableSTDWelcomeDialog, false},
    {"enableFindLostDrives", &TOEMIni::EnableFindLostDrives, false},
    {"allowImageRecovery", &TOEMIni::AllowImageRecovery, true},
    {"enableButtonOpen", &TOEMIni::EnableButtonOpen, true},
    {"enableButtonWizard", &TOEMIni::EnableButtonWizard, true},
    {"enableButtonHelp", &TOEMIni::EnableButtonHelp, true},
    {"enableButtonExit", &TOEMIni::EnableButtonExit, true},
    {"enableButtonView", &TOEMIni::EnableButtonView, true},
    {"enableButtonFindFiles", &TOEMIni::EnableButtonFindFiles, true},
    {"enableButtonSave", &TOEMIni::EnableButtonSave, true},
    {"enableButtonWipe", &TOEMIni::EnableButtonWipe, true},
    {"enableButtonFindLostData", &TOEMIni::EnableButtonFindLostData, false},
    {"enableBtnUpdate", &TOEMIni::EnableBtnUpdate, false},
    {"enableAboutBtnUpdate", &TOEMIni::EnableAboutBtnUpdate, false},
    {"enableMenuUpdate", &TOEMIni::EnableMenuUpdate, false},
    {"defaultMenuCondGood", &TOEMIni::DefaultMenuCondGood, true},
    {"defaultMenuCondFair", &TOEMIni::DefaultMenuCondFair, true},
    {"defaultMenuCondPoor", &TOEMIni::DefaultMenuCondPoor, true},
    {"defaultMenuCondUnknown", &TOEMIni::DefaultMenuCondUnknown, true},
    {"aboutDlgLogoTransparent", &TOEMIni::AboutDlgLogoTransparent, false},
    {"mainMenuLogoTransparent", &TOEMIni::MainMenuLogoTransparent, false},
    {"u3onlyremovabledrives", &TOEMIni::U3OnlyRemovableDrives, true},
    {"onlyremovabledrives", &TOEMIni::OnlyRemovableDrives, false},
};

} // namespace

TOEMIni::TOEMIni(const std::filesystem::path& FileName, TOemCipherKeys Keys) : File(FileName, Keys) {
    ReadStartupKeys();
}

void TOEMIni::LoadFromPlainText(std::string_view Text) {
    File.LoadFromPlainText(Text);
    ReadStartupKeys();
}

std::string TOEMIni::ReadString(std::string_view Section, std::string_view Key,
                                std::string_view Default) const {
    return std::string(CutUtf8(File.ReadString(Section, Key, Default), OemMaxValueBytes));
}

std::int32_t TOEMIni::ReadInteger(std::string_view Section, std::string_view Key,
                                  std::int32_t Default) const {
    return File.ReadInteger(Section, Key, Default);
}

bool TOEMIni::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
    return File.ReadBool(Section, Key, Default);
}

TDebugBox* TOEMIni::DebugBox() const {
    TProgramContext* program = TProgramContext::Current();
    return program == nullptr ? nullptr : &program->Log;
}

TTranslation* TOEMIni::Translation() const {
    TProgramContext* program = TProgramContext::Current();
    return program == nullptr ? nullptr : program->Translation.get();
}

TProductTexts TOEMIni::ProductTexts() const {
    return TProductTexts{ToUtf16(ProductName), ToUtf16(ProductNameLong), ToUtf16(Company), ToUtf16(Version),
                         ToUtf16(WebSite)};
}

void TOEMIni::ReadStartupKeys() {
    for (const auto& row : StringKeys) {
        this->*row.Field = ReadString(OemMainSection, row.Key, row.Default);
    }
    for (const auto& row : IntegerKeys) {
        this->*row.Field = ReadInteger(OemMainSection, row.Key, row.Default);
    }
    for (const auto& row : BoolKeys) {
        this->*row.Field = ReadBool(OemMainSection, row.Key, row.Default);
    }
    RegKeyRootIsLocalMachine = RegKeyRoot == "HKEY_LOCAL_MACHINE";
}

int CompareVersion(std::string_view A, std::string_view B) {
    const auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = text.find('.', start);
            parts.push_back(
                text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
            if (dot == std::string_view::npos) {
                return parts;
            }
            start = dot + 1;
        }
    };
    const std::vector<std::string_view> a = split(A);
    const std::vector<std::string_view> b = split(B);
    if (a.size() != 4 || b.size() != 4) {
        return -2;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        const auto parsedLeft = std::from_chars(a[i].data(), a[i].data() + a[i].size(), left);
        const auto parsedRight = std::from_chars(b[i].data(), b[i].data() + b[i].size(), right);
        if (a[i].empty() || b[i].empty() || parsedLeft.ec != std::errc() || parsedRight.ec != std::errc() ||
            parsedLeft.ptr != a[i].data() + a[i].size() || parsedRight.ptr != b[i].data() + b[i].size()) {
            return -3;
        }
        if (left != right) {
            return left > right ? 1 : -1;
        }
    }
    return 0;
}

void LogProductVersion(const TOEMIni& Oem, std::string_view FileVersion) {
    LogMsg(std::string(69, '-'));
    TProgramContext* program = TProgramContext::Current();
    const TLocalTime now = program != nullptr ? program->Clock.Now() : TLocalTime{};
    const std::string started = Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d",
                                       {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second});
    LogMsg(Format("application started (%s), OEM product: %s", {started, Oem.ProductNameLong}));
    LogMsg(Format("File version %s", {FileVersion}));
    LogMsg(Format("OEM version %s", {Oem.Version}));
}

} // namespace recovery
