// The user's settings that steer drive access, scanning, saving and the file list. One instance lives in
// the program context; it starts from the built-in and OEM defaults, is loaded once from the settings
// store and saved only on request.
#pragma once

#include "core/startup/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery {

class TOEMIni;
class TProgramContext;
class TIniRegistryFile;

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
    std::string LastFolder; // UTF-8; the folder the file dialogs start in, "" for the documents folder
    // Deleted FAT files whose consecutive clusters are partly in use are read around those clusters.
    bool SkipUsedClusters = true;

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

// The OEM settings of section "main" that give the options their values at creation.
void ApplyOemDefaults(TOptions& Options, const TOEMIni& Oem);

// Creation: the log threshold goes to HIGH, the options take the built-in and OEM defaults, and the ini
// file is resources/reg.ini below the program folder (used when the OEM asks for it), or the U3 options
// file on a U3 device. Program.OEMIni may be missing (then only the built-in defaults apply).
void CreateOptions(TProgramContext& Program);

// Where and under which key the options are stored; an empty RegKey means nowhere.
struct TOptionsStoreSettings {
    std::string RegKey;
    bool LocalMachine = false; // the OEM regkeyroot is "HKEY_LOCAL_MACHINE"
};
TOptionsStoreSettings OptionsStoreSettings(const TOEMIni* Oem);

// Reads every stored field by its key; a key missing from the store keeps the field's current value,
// and a missing key (section) keeps all of them. False when nothing could be read.
bool LoadOptions(TOptions& Options, const TOptionsStoreSettings& Store);
bool LoadOptions(TOptions& Options, TIniRegistryFile& File, const std::string& RegKey);
// Writes every stored field; LanguageBaseID only when CurrentLanguageBaseID is above 0, and then that
// value. An error carries the store's reason.
Result<void> SaveOptions(const TOptions& Options, const TOptionsStoreSettings& Store,
                         int CurrentLanguageBaseID);
Result<void> SaveOptions(const TOptions& Options, TIniRegistryFile& File, const std::string& RegKey,
                         int CurrentLanguageBaseID);

// LoadOptions and SaveOptions of the program's options with its OEM configuration and translation;
// a failed save shows "Could not write to registry: " and the reason.
bool LoadProgramOptions(TProgramContext& Program);
bool SaveProgramOptions(TProgramContext& Program);
// Stores only LastFolder, at once: the folder a file dialog left is kept without storing the options
// that were changed for this run only.
bool SaveProgramLastFolder(TProgramContext& Program);

} // namespace recovery
