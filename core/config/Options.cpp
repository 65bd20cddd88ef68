#include "core/config/Options.h"

#include "core/config/IniRegistryFile.h"
#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/U3.h"
#include "core/startup/UserInteraction.h"

namespace recovery {

namespace {

struct TOemBoolDefault {
    const char* Key;
    bool TOptions::*Field;
    bool Default;
};

// The OEM keys of section "main" that preset options, with the defaults they have without a key.
const TOemBoolDefault OemBoolDefaults[] = {
    {"UseShell32SystemIcons", &TOptions::UseSystemIcons, false},
    {"AddBadSecAutomatically", &TOptions::AddBadSecAutomatically, true},
    {"ShowLostDrives", &TOptions::ShowLostDrives, true},
    {"ShowRebuiltDrives", &TOptions::ShowRebuiltDrives, true},
    {"defaultIgnoreAllErrors", &TOptions::IgnoreAllErrors, true},
    {"FindFATData", &TOptions::FindFATData, true},
    {"FindNTFSData", &TOptions::FindNTFSData, true},
    {"FindLostFiles", &TOptions::FindLostFiles, true},
    {"FindMPEGAudio", &TOptions::FindMPEGAudio, false},
    {"FindMPEGVideo", &TOptions::FindMPEGVideo, false},
    {"FindOfficeFiles", &TOptions::FindOfficeFiles, true},
    {"AnalyzeZipFiles", &TOptions::AnalyseZipFiles, true},
    {"limitLostMaxSize", &TOptions::limitLostMaxSize, true},
    {"limitLostMinSize", &TOptions::limitLostMinSize, true},
    {"autoRenameDuplicates", &TOptions::AutoRenameDuplicates, true},
    {"RebuildFolderStruc", &TOptions::RebuildFolderStruc, true},
    {"FindZeroSizeFiles", &TOptions::findZeroSizeFiles, false},
    {"RecoverOriginalTimeStamps", &TOptions::RecoverOriginalTimeStamps, true},
    {"RecoverOriginalAttributes", &TOptions::RecoverOriginalAttributes, false},
    {"redirectRegistryToProgramPath", &TOptions::UseIniFile, false},
};

struct TStoredBool {
    const char* Key;
    bool TOptions::*Field;
};

// The stored Booleans after the deleted character, in the order they are stored.
const TStoredBool StoredBoolsAfterFont[] = {
    {"SkipWizardOnStart", &TOptions::SkipWizardOnStart}, {"UseSystemIcons", &TOptions::UseSystemIcons},
    {"IgnoreAllErrors", &TOptions::IgnoreAllErrors},     {"FindFATData", &TOptions::FindFATData},
    {"FindNTFSData", &TOptions::FindNTFSData},           {"FindLostFiles", &TOptions::FindLostFiles},
    {"FindMPEGAudio", &TOptions::FindMPEGAudio},         {"FindMPEGVideo", &TOptions::FindMPEGVideo},
    {"FindOfficeFiles", &TOptions::FindOfficeFiles},     {"AnalyseZipFiles", &TOptions::AnalyseZipFiles},
};
const TStoredBool StoredBoolsAfterSizes[] = {
    {"limitLostMaxSize", &TOptions::limitLostMaxSize},
    {"limitLostMinSize", &TOptions::limitLostMinSize},
    {"AutoRenameDuplicates", &TOptions::AutoRenameDuplicates},
    {"rebuildFolderStruc", &TOptions::RebuildFolderStruc},
    {"findZeroSizeFiles", &TOptions::findZeroSizeFiles},
    {"allowSavingOnSameDevice", &TOptions::allowSavingOnSameDevice},
    {"RecoverOriginalTimeStamps", &TOptions::RecoverOriginalTimeStamps},
    {"RecoverOriginalAttributes", &TOptions::RecoverOriginalAttributes},
    {"SkipUsedClusters", &TOptions::SkipUsedClusters},
};
const TStoredBool StoredBoolsBeforeFont[] = {
    {"UseINT13", &TOptions::UseINT13},       {"UseINT13EXT", &TOptions::UseINT13EXT},
    {"UseINT25", &TOptions::UseINT25},       {"EnableWinErrorMsg", &TOptions::EnableWinErrorMsg},
    {"EnableCache", &TOptions::EnableCache},
};

std::string PhysKey(std::size_t Disk) {
    return "PhysDriveAccess" + std::to_string(Disk);
}

// The store the options use: the ini file when UseIniFile, else the registry, below the OEM root key.
std::unique_ptr<TIniRegistryFile> OpenStore(const TOptions& Options, const TOptionsStoreSettings& Store) {
    auto file = std::make_unique<TIniRegistryFile>(PathFromUtf8(Options.IniFileName), Options.UseIniFile);
    file->SetRootKey(Store.LocalMachine ? TRootKey::LocalMachine : TRootKey::CurrentUser);
    return file;
}

} // namespace

TOptions::TOptions() {
    PhysDriveAccess[0] = true;
    PhysDriveAccess[1] = true;
    for (int disk = 128; disk <= 143; ++disk) {
        PhysDriveAccess[static_cast<std::size_t>(disk)] = true;
    }
}

std::vector<std::u16string> SplitMaskList(const std::u16string& Mask) {
    std::vector<std::u16string> patterns;
    std::size_t start = 0;
    while (start <= Mask.size()) {
        std::size_t end = Mask.find(u';', start);
        if (end == std::u16string::npos) {
            end = Mask.size();
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && Mask[first] <= u' ') {
            ++first;
        }
        while (last > first && Mask[last - 1] <= u' ') {
            --last;
        }
        if (last > first) {
            patterns.push_back(Mask.substr(first, last - first));
        }
        start = end + 1;
    }
    return patterns;
}

void ApplyOemDefaults(TOptions& Options, const TOEMIni& Oem) {
    for (const TOemBoolDefault& row : OemBoolDefaults) {
        Options.*row.Field = Oem.ReadBool(OemMainSection, row.Key, row.Default);
    }
    Options.LostMinSize = Oem.LostMinSizeDefault;
    Options.LostMaxSize = Oem.LostMaxSizeDefault;
}

void CreateOptions(TProgramContext& Program) {
    Program.DebugLevel = DebugLevelHigh;
    Program.Options = TOptions();
    if (Program.OEMIni != nullptr) {
        ApplyOemDefaults(Program.Options, *Program.OEMIni);
    }
    Program.Options.FindFilesMaskList = SplitMaskList(Program.Options.FindFilesMask);
    Program.Options.IniFileName = PathToUtf8(Program.ProgramDir / "resources" / "reg.ini");
    if (IsU3Device()) {
        Program.Options.UseIniFile = true;
        Program.Options.IniFileName = GetU3OptionsFile();
    }
}

TOptionsStoreSettings OptionsStoreSettings(const TOEMIni* Oem) {
    if (Oem == nullptr) {
        return {};
    }
    return TOptionsStoreSettings{Oem->RegKey, Oem->RegKeyRootIsLocalMachine};
}

bool LoadOptions(TOptions& Options, TIniRegistryFile& File, const std::string& RegKey) {
    if (RegKey.empty() || !File.OpenKey(RegKey, false)) {
        return false;
    }
    const auto readBools = [&](const auto& rows) {
        for (const TStoredBool& row : rows) {
            Options.*row.Field = File.ReadBool(row.Key, Options.*row.Field);
        }
    };
    Options.LanguageBaseID = File.ReadInteger("LanguageBaseID", Options.LanguageBaseID);
    Options.LogDriveAccess = File.ReadBool("LogDriveAccess", Options.LogDriveAccess);
    for (std::size_t disk = 0; disk < Options.PhysDriveAccess.size(); ++disk) {
        Options.PhysDriveAccess[disk] = File.ReadBool(PhysKey(disk), Options.PhysDriveAccess[disk]);
    }
    readBools(StoredBoolsBeforeFont);
    TFontDescription& font = Options.FileListFont;
    font.Name = File.ReadString("FileListFontName", font.Name);
    font.Size = File.ReadInteger("FileListFontSize", font.Size);
    font.Color = File.ReadInteger("FileListFontColor", font.Color);
    font.Height = File.ReadInteger("FileListFontHeight", font.Height);
    font.PixelsPerInch = File.ReadInteger("FileListFontPixelsPerInch", font.PixelsPerInch);
    std::uint8_t deleted[2] = {};
    if (File.ReadBinaryData("DeletedChar", deleted) == 2) {
        const auto value = static_cast<char16_t>(deleted[0] | (deleted[1] << 8));
        // A control character would end or break the shown names: such a value is not taken.
        if (value >= u' ') {
            Options.DeletedChar = value;
        }
    }
    readBools(StoredBoolsAfterFont);
    Options.LostMinSize = File.ReadInteger("LostMinSize", Options.LostMinSize);
    Options.LostMaxSize = File.ReadInteger("LostMaxSize", Options.LostMaxSize);
    readBools(StoredBoolsAfterSizes);
    Options.LastFolder = File.ReadString("LastFolder", Options.LastFolder);
    File.CloseKey();
    return true;
}

bool LoadOptions(TOptions& Options, const TOptionsStoreSettings& Store) {
    if (Store.RegKey.empty()) {
        return false;
    }
    const std::unique_ptr<TIniRegistryFile> file = OpenStore(Options, Store);
    const bool loaded = LoadOptions(Options, *file, Store.RegKey);
    (void)file->Close();
    return loaded;
}

Result<void> SaveOptions(const TOptions& Options, TIniRegistryFile& File, const std::string& RegKey,
                         int CurrentLanguageBaseID) {
    if (RegKey.empty()) {
        return {};
    }
    if (!File.OpenKey(RegKey, true)) {
        return MakeError(TErrorCode::IoError, Format("cannot open the key %s", {RegKey}));
    }
    bool written = true;
    const auto writeBools = [&](const auto& rows) {
        for (const TStoredBool& row : rows) {
            written = File.WriteBool(row.Key, Options.*row.Field) && written;
        }
    };
    if (CurrentLanguageBaseID > 0) {
        written = File.WriteInteger("LanguageBaseID", CurrentLanguageBaseID) && written;
    }
    written = File.WriteBool("LogDriveAccess", Options.LogDriveAccess) && written;
    for (std::size_t disk = 0; disk < Options.PhysDriveAccess.size(); ++disk) {
        written = File.WriteBool(PhysKey(disk), Options.PhysDriveAccess[disk]) && written;
    }
    writeBools(StoredBoolsBeforeFont);
    const TFontDescription& font = Options.FileListFont;
    written = File.WriteString("FileListFontName", font.Name) && written;
    written = File.WriteInteger("FileListFontSize", font.Size) && written;
    written = File.WriteInteger("FileListFontColor", font.Color) && written;
    written = File.WriteInteger("FileListFontHeight", font.Height) && written;
    written = File.WriteInteger("FileListFontPixelsPerInch", font.PixelsPerInch) && written;
    const std::uint8_t deleted[2] = {static_cast<std::uint8_t>(Options.DeletedChar & 0xFF),
                                     static_cast<std::uint8_t>(Options.DeletedChar >> 8)};
    written = File.WriteBinaryData("DeletedChar", deleted) && written;
    writeBools(StoredBoolsAfterFont);
    written = File.WriteInteger("LostMinSize", Options.LostMinSize) && written;
    written = File.WriteInteger("LostMaxSize", Options.LostMaxSize) && written;
    writeBools(StoredBoolsAfterSizes);
    written = File.WriteString("LastFolder", Options.LastFolder) && written;
    File.CloseKey();
    if (!written) {
        return MakeError(TErrorCode::IoError, Format("a value of %s could not be written", {RegKey}));
    }
    return {};
}

Result<void> SaveOptions(const TOptions& Options, const TOptionsStoreSettings& Store,
                         int CurrentLanguageBaseID) {
    if (Store.RegKey.empty()) {
        return {};
    }
    const std::unique_ptr<TIniRegistryFile> file = OpenStore(Options, Store);
    const Result<void> saved = SaveOptions(Options, *file, Store.RegKey, CurrentLanguageBaseID);
    const Result<void> closed = file->Close();
    return saved.Ok() ? closed : saved;
}

bool LoadProgramOptions(TProgramContext& Program) {
    const bool loaded = LoadOptions(Program.Options, OptionsStoreSettings(Program.OEMIni.get()));
    LogMsg(loaded ? "TOptions.LoadOptions: options loaded" : "TOptions.LoadOptions: no stored options");
    return loaded;
}

bool SaveProgramOptions(TProgramContext& Program) {
    const int baseID = Program.Translation != nullptr ? Program.Translation->CurrentLanguageBaseID() : 0;
    const Result<void> saved =
        SaveOptions(Program.Options, OptionsStoreSettings(Program.OEMIni.get()), baseID);
    if (saved.Ok()) {
        return true;
    }
    LogMsg(Format("TOptions.SaveOptions: %s", {saved.Error().Message}));
    if (Program.Interaction != nullptr) {
        Program.Interaction->ShowMessage(TMessageKind::Error, u"",
                                         TR("Could not write to registry:") + u" " +
                                             ToUtf16(saved.Error().Message));
    }
    return false;
}

bool SaveProgramLastFolder(TProgramContext& Program) {
    const TOptionsStoreSettings store = OptionsStoreSettings(Program.OEMIni.get());
    if (store.RegKey.empty()) {
        return true;
    }
    const std::unique_ptr<TIniRegistryFile> file = OpenStore(Program.Options, store);
    bool written = file->OpenKey(store.RegKey, true);
    if (written) {
        written = file->WriteString("LastFolder", Program.Options.LastFolder);
        file->CloseKey();
    }
    const Result<void> closed = file->Close();
    if (!written || !closed.Ok()) {
        LogMsg(Format("TOptions.SaveLastFolder: %s",
                      {closed.Ok() ? std::string("the key could not be written") : closed.Error().Message}));
        return false;
    }
    return true;
}

} // namespace recovery
