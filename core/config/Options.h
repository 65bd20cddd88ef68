// The user's settings that steer drive access, scanning, saving and the file list. One instance lives in
// the program context; it starts from the built-in and OEM defaults, is loaded once from the settings
// store and saved only on request.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recovery {

class TOEMIniabstract;

// The file list's font, as stored (name, size, colour, height, pixels per inch).
struct TFontDescription {
    std::string Name;
    int Size = 9;
    int Color = 0;
    int Height = -12;
    int PixelsPerInch = 96;
    bool operator==(const TFontDescription&) const = default;
};

struct TOptions {
    TOptions();

    // Stored fields, in the order they are stored.
    int LanguageBaseID = 0;
    bool LogDriveAccess = true;
    std::array<bool, 256> PhysDriveAccess{}; // by BIOS drive number: 0, 1 and 128..143 on by default
    bool UseINT13 = true;
    bool UseINT13EXT = true;
    bool UseINT25 = true;
    bool EnableWinErrorMsg = true;
    bool EnableCache = true;
    TFontDescription FileListFont;
    char16_t DeletedChar = u'_';
    bool SkipWizardOnStart = false;
    bool UseSystemIcons = false;
    bool IgnoreAllErrors = true;
    bool FindFATData = true;
    bool FindNTFSData = true;
    bool FindLostFiles = true;
    bool FindMPEGAudio = false;
    bool FindMPEGVideo = false;
    bool FindOfficeFiles = true;
    bool AnalyseZipFiles = true;
    int LostMinSize = 0;
    int LostMaxSize = 8388608;
    bool limitLostMaxSize = true;
    bool limitLostMinSize = true;
    bool AutoRenameDuplicates = true;
    bool RebuildFolderStruc = true;
    bool findZeroSizeFiles = false;
    bool allowSavingOnSameDevice = false;
    bool RecoverOriginalTimeStamps = true;
    bool RecoverOriginalAttributes = false;

    // Not stored.
    bool SkipBadClus = false;
    bool UseClusBitmap = true;
    bool AddBadSecAutomatically = true;
    bool FATSelectable = false;
    std::uint8_t SelectedFAT = 0;
    std::uint8_t FATCount = 0;
    bool ShowLostDrives = true;
    bool ShowRebuiltDrives = true;
    bool FindFilesMaskEnabled = false;
    std::u16string FindFilesMask = u"*.JPG; *.PCX; *.GIF; *.BMP; *.PNG; *.TIF";
    std::vector<std::u16string> FindFilesMaskList; // derived from FindFilesMask
    bool UseIniFile = false;
    std::string IniFileName;

    // The read-error dialog's "for all" answers; cleared after each scan.
    bool RetryAll = false;
    bool IgnoreAll = false;
    int RebuiltDriveMinEntries = 32;
    int RebuiltDrivesLimit = 128;
    bool ClusCombnDirs = true;
    bool ClusCombnSave = true;
    bool ClusCombnView = true;
};

// The mask text cut at every ';', each piece trimmed, empty pieces dropped.
std::vector<std::u16string> SplitMaskList(const std::u16string& Mask);

} // namespace recovery
