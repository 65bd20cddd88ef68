// The OEM configuration object: the enciphered "oemconfig.ini" of the program folder read once, the
// values every Part reads at start-up as fields, and reads on demand through ReadString, ReadInteger
// and ReadBool. TOEMIniabstract is the interface the branding plug-in is handed (as a C table).
#pragma once

#include "core/config/EncryptedIniFile.h"
#include "core/config/Translation.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace recovery {

class TDebugBox;

// Section "main" holds nearly every key; the plug-in's own keys live in "libspecific".
inline constexpr std::string_view OemMainSection = "main";
inline constexpr std::string_view OemLibSection = "libspecific";
// Values read through ReadString are cut to this many bytes (the 256-byte buffer of the interface).
inline constexpr std::size_t OemMaxValueBytes = 255;

class TOEMIniabstract {
public:
    virtual ~TOEMIniabstract() = default;
    virtual std::string ReadString(std::string_view Section, std::string_view Key,
                                   std::string_view Default) const = 0;
    virtual std::int32_t ReadInteger(std::string_view Section, std::string_view Key,
                                     std::int32_t Default) const = 0;
    virtual bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const = 0;
    virtual TDebugBox* DebugBox() const = 0;
    virtual TTranslation* Translation() const = 0;
};

class TOEMIni : public TOEMIniabstract {
public:
    TOEMIni() = default;
    // Reads FileName; a file that cannot be read leaves every key at its default (LoadError says why).
    explicit TOEMIni(const std::filesystem::path& FileName, TOemCipherKeys Keys = BuildOemCipherKeys());

    // Replaces the file's content with already deciphered text (tests) and reads the start-up keys again.
    void LoadFromPlainText(std::string_view Text);

    bool Loaded() const { return File.Loaded(); }
    const std::string& LoadError() const { return File.LoadError(); }

    std::string ReadString(std::string_view Section, std::string_view Key,
                           std::string_view Default) const override;
    std::int32_t ReadInteger(std::string_view Section, std::string_view Key,
                             std::int32_t Default) const override;
    bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const override;
    TDebugBox* DebugBox() const override;
    TTranslation* Translation() const override;

    // The values the placeholders of translated texts stand for.
    TProductTexts ProductTexts() const;

    // The start-up keys of section "main", named after their keys.
    std::string ProductName, ProductNameLong, RegKey, RegKeyRoot, Version, Build, WebSite, Company,
        BrowserCmd;
    bool RegKeyRootIsLocalMachine = false; // only for the exact text "HKEY_LOCAL_MACHINE"
    bool UseMSUserDefaultLangID = false;
    int StartupWidth = 800, StartupHeight = 600;
    bool TranslateCaption = false, ListViewGridLinesEnabled = false, ListViewRowSelectEnabled = false;
    std::string FileSigDB;
    bool UseImagesInMenu = true, ShowNativeLanguagesNames = false;
    std::string DefaultLanguage = "English";
    bool ShowBuildInTitleBar = false, ShowBuildInAboutDlg = true, ShowVersionInTitleBar = true,
         ShowVersionInAboutDlg = true, ShowLogoInGUI = true, ShowIconInAbout = true;
    std::string ProductAdditional;
    bool HelpSystem = true, EnableWizard = false, EnableFindLostData = false, EnablePROWelcomeDialog = false,
         EnableSTDWelcomeDialog = false, EnableFindLostDrives = false, AllowImageRecovery = true;
    bool EnableButtonOpen = true, EnableButtonWizard = true, EnableButtonHelp = true, EnableButtonExit = true,
         EnableButtonView = true, EnableButtonFindFiles = true, EnableButtonSave = true,
         EnableButtonWipe = true, EnableButtonFindLostData = false;
    bool EnableBtnUpdate = false, EnableAboutBtnUpdate = false, EnableMenuUpdate = false;
    int LeftToolbarColor = 16744576, ToolBar1Color = 16777215, MinWidth = 0, MinHeight = 0;
    bool DefaultMenuCondGood = true, DefaultMenuCondFair = true, DefaultMenuCondPoor = true,
         DefaultMenuCondUnknown = true;
    bool AboutDlgLogoTransparent = false, MainMenuLogoTransparent = false;
    bool U3OnlyRemovableDrives = true, OnlyRemovableDrives = false;
    int LostMinSizeDefault = 0, LostMaxSizeDefault = 8388608;
    int Seperator1Width = 15, Seperator3Width = 15, Toolbar1Height = 76;

private:
    void ReadStartupKeys();

    TEncryptedIniFile File;
};

// Version texts of four decimal parts compared part by part: 1 when A is higher, -1 when lower, 0 when
// equal; -2 when either has not exactly four parts (not comparable); -3 when one of four parts is not a
// number (the loader treats that as a failed load).
int CompareVersion(std::string_view A, std::string_view B);

// The lines the session log gets about the product at start: the product, the program's file version
// and the OEM version.
void LogProductVersion(const TOEMIni& Oem, std::string_view FileVersion);

} // namespace recovery
