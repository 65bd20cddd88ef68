#include "core/config/OEMSystem.h"

#include "core/config/CommandWords.h"
#include "core/config/ConfigFile.h"
#include "core/config/OEMIni.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace recovery {

namespace {

// The error numbers "DLL Error %d" shows, as the system would report them.
#ifdef _WIN32
constexpr int ErrorNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr int ErrorAccess = 5;     // ERROR_ACCESS_DENIED
constexpr int ErrorBadName = 123;  // ERROR_INVALID_NAME
constexpr int ErrorNoExport = 127; // ERROR_PROC_NOT_FOUND
#else
constexpr int ErrorNotFound = ENOENT;
constexpr int ErrorAccess = EACCES;
constexpr int ErrorBadName = EINVAL;
constexpr int ErrorNoExport = ESRCH;
#endif
// An unexpected fault inside the loading steps (a table the program cannot use, a version text that is
// no number).
constexpr int ErrorInside = 255;

void AddMessage(TOEMInitResult& Result, const std::u16string& Caption, const std::u16string& Text) {
    LogMsg(Format("InitOEMSystem: %s %s", {Caption, Text}));
    Result.Messages.push_back(TOEMMessage{Caption, Text});
}

void CopyCut(std::string_view Text, char* Buffer, std::size_t BufferSize) {
    if (Buffer == nullptr || BufferSize == 0) {
        return;
    }
    const std::string_view cut = CutUtf8(Text, BufferSize - 1);
    std::memcpy(Buffer, cut.data(), cut.size());
    Buffer[cut.size()] = '\0';
}

std::string_view Safe(const char* Text) {
    return Text == nullptr ? std::string_view() : std::string_view(Text);
}

} // namespace

// The configuration table's functions and the loading steps; a friend of TOEMPlugin.
struct TOEMPluginLoader {
    static TOEMPlugin& Plugin(void* Context) { return *static_cast<TOEMPlugin*>(Context); }
    static TOEMIni* Oem() {
        TProgramContext* program = TProgramContext::Current();
        return program == nullptr ? nullptr : program->OEMIni.get();
    }

    static const char* BRANDSET_CALL ReadString(void* Context, const char* Section, const char* Key,
                                                const char* Default) {
        TOEMPlugin& plugin = Plugin(Context);
        const TOEMIni* oem = Oem();
        const std::string value = oem != nullptr ? oem->ReadString(Safe(Section), Safe(Key), Safe(Default))
                                                 : std::string(Safe(Default));
        CopyCut(value, plugin.ReadStringBuffer.data(), plugin.ReadStringBuffer.size());
        return plugin.ReadStringBuffer.data();
    }
    static std::int32_t BRANDSET_CALL ReadInteger(void*, const char* Section, const char* Key,
                                                  std::int32_t Default) {
        const TOEMIni* oem = Oem();
        return oem != nullptr ? oem->ReadInteger(Safe(Section), Safe(Key), Default) : Default;
    }
    static std::int32_t BRANDSET_CALL ReadBool(void*, const char* Section, const char* Key,
                                               std::int32_t Default) {
        const TOEMIni* oem = Oem();
        return (oem != nullptr ? oem->ReadBool(Safe(Section), Safe(Key), Default != 0) : Default != 0) ? 1
                                                                                                       : 0;
    }
    static void BRANDSET_CALL DebugBoxAddLine(void*, const char* Line) {
        if (TProgramContext* program = TProgramContext::Current(); program != nullptr) {
            program->Log.AddLine(EscapeForLog(Safe(Line)));
        }
    }
    static std::size_t BRANDSET_CALL Translate(void*, const char* Text, char* Buffer,
                                               std::size_t BufferSize) {
        const std::string translated = ToUtf8(TranslateText(Safe(Text)));
        CopyCut(translated, Buffer, BufferSize);
        return translated.size();
    }
    static const char* BRANDSET_CALL LanguageCode(void* Context) {
        TOEMPlugin& plugin = Plugin(Context);
        TProgramContext* program = TProgramContext::Current();
        plugin.LanguageCodeBuffer = program != nullptr && program->Translation != nullptr
                                        ? ToUtf8(program->Translation->CurrentInfo().ActLangAbbrev)
                                        : std::string("en");
        return plugin.LanguageCodeBuffer.c_str();
    }
    static void BRANDSET_CALL ShowErrorText(void*, const char* Text) {
        LogMsg(Format("TOemLib: %s", {EscapeForLog(Safe(Text))}));
        TProgramContext* program = TProgramContext::Current();
        if (program != nullptr && program->Interaction != nullptr) {
            program->Interaction->ShowMessage(TMessageKind::Error, u"", ToUtf16(Safe(Text)));
        }
    }
    static std::int32_t BRANDSET_CALL StartProcess(void*, const char* const* Arguments, std::size_t Count,
                                                   std::int32_t Hidden) {
        if (Arguments == nullptr || Count == 0 || Count > 4096) {
            return EINVAL;
        }
        std::vector<std::string> words;
        for (std::size_t i = 0; i < Count; ++i) {
            words.emplace_back(Safe(Arguments[i]));
        }
        const Result<void> started = CurrentProcessStarter().StartProcess(words, Hidden != 0);
        if (!started.Ok()) {
            LogMsg(Format("TOemLib: cannot start %s", {EscapeForLog(started.Error().Message)}));
            return ErrorNotFound;
        }
        return 0;
    }
    static std::int32_t BRANDSET_CALL OpenDocument(void*, const char* Target) {
        const Result<void> opened = CurrentProcessStarter().OpenDocument(std::string(Safe(Target)));
        if (!opened.Ok()) {
            LogMsg(Format("TOemLib: cannot open %s", {EscapeForLog(opened.Error().Message)}));
            return ErrorNotFound;
        }
        return 0;
    }
    static std::size_t BRANDSET_CALL KnownFolder(void*, std::int32_t Which, char* Buffer,
                                                 std::size_t BufferSize) {
        const std::string folder = KnownFolderPath(Which);
        if (folder.empty() || Buffer == nullptr || folder.size() >= BufferSize) {
            return 0;
        }
        CopyCut(folder, Buffer, BufferSize);
        return folder.size();
    }

    // Steps 5 to 12 of the loading: 0 for success, otherwise the error number; VersionRefused tells
    // that the "Please use ..." message is due instead, InitRefused that Init asked to end.
    static int Load(TProgramContext& Program, TOEMPlugin& Plugin, const std::string& Name,
                    TOEMInitResult& Outcome, bool& VersionRefused, bool& InitRefused) {
        if (!IsBareFileName(Name)) {
            LogMsg(Format("InitOEMSystem: plug-in name %s is not a plain file name", {EscapeForLog(Name)}));
            return ErrorBadName;
        }
        const std::filesystem::path path = std::filesystem::absolute(Program.ProgramDir / Name);
        if (const Result<void> checked = CheckPluginFile(path); !checked.Ok()) {
            LogMsg(Format("InitOEMSystem: %s", {checked.Error().Message}));
            return checked.Error().Code == TErrorCode::NotFound ? ErrorNotFound : ErrorAccess;
        }
        Result<TDynamicLibrary> library = TDynamicLibrary::Load(path);
        if (!library.Ok()) {
            LogMsg(Format("InitOEMSystem: cannot load %s: %s", {PathToUtf8(path), library.Error().Message}));
            const int error = TDynamicLibrary::LastSystemError();
            return error != 0 ? error : ErrorInside;
        }
        Plugin.Library = std::move(library.Value());
        LogMsg(Format("InitOEMSystem: loaded %s", {PathToUtf8(path)}));

        auto* getVersion =
            reinterpret_cast<BrandsetGetOemLibVersionFn>(Plugin.Library.Symbol("GetOemLibVersion"));
        if (getVersion == nullptr) {
            VersionRefused = true;
            return 0;
        }
        auto* getLib = reinterpret_cast<BrandsetGetOemLibFn>(Plugin.Library.Symbol("GetOemLib"));
        auto* setIni = reinterpret_cast<BrandsetSetOemIniClassFn>(Plugin.Library.Symbol("SetOemIniClass"));
        if (getLib == nullptr || setIni == nullptr) {
            LogMsg("InitOEMSystem: the plug-in lacks GetOemLib or SetOemIniClass");
            const int error = TDynamicLibrary::LastSystemError();
            return error != 0 ? error : ErrorNoExport;
        }

        Plugin.Config.Size = sizeof(BrandsetConfigTable);
        Plugin.Config.Version = BRANDSET_CONFIG_VERSION;
        Plugin.Config.Context = &Plugin;
        Plugin.Config.ReadString = ReadString;
        Plugin.Config.ReadInteger = ReadInteger;
        Plugin.Config.ReadBool = ReadBool;
        Plugin.Config.DebugBoxAddLine = DebugBoxAddLine;
        Plugin.Config.Translate = Translate;
        Plugin.Config.LanguageCode = LanguageCode;
        Plugin.Config.ShowError = ShowErrorText;
        Plugin.Config.StartProcess = StartProcess;
        Plugin.Config.OpenDocument = OpenDocument;
        Plugin.Config.KnownFolder = KnownFolder;
        setIni(&Plugin.Config);
        const BrandsetLibTable* lib = getLib();
        // A table from an older or foreign plug-in must at least hold every operation the program calls.
        if (lib == nullptr || lib->Version < 1 || lib->Size < sizeof(BrandsetLibTable) ||
            lib->Init == nullptr || lib->RunAfterLanguageIsSet == nullptr || lib->RunUpdate == nullptr ||
            lib->SetVersion == nullptr) {
            AddMessage(Outcome, u"", TR("The branding plug-in has no usable operation table."));
            return ErrorInside;
        }
        Plugin.Lib = lib;

        std::array<char, 64> version{};
        if (getVersion(version.data(), version.size()) == 0) {
            VersionRefused = true;
            return 0;
        }
        version.back() = '\0';
        Plugin.VersionText = version.data();
        lib->SetVersion(lib->Self, Plugin.VersionText.c_str());
        const int compared = CompareVersion(Plugin.VersionText, MinimumOemLibVersion);
        LogMsg(Format("InitOEMSystem: plug-in version %s (compared with %s: %d)",
                      {EscapeForLog(Plugin.VersionText), MinimumOemLibVersion, compared}));
        if (compared == -3) {
            AddMessage(Outcome, u"", Format(TR("Invalid plug-in version %s."), {Plugin.VersionText}));
            return ErrorInside;
        }
        if (compared == -1) {
            VersionRefused = true;
            return 0;
        }
        if (lib->Init(lib->Self) == -1) {
            InitRefused = true;
        }
        return 0;
    }
};

TOEMPlugin::TOEMPlugin() = default;

TOEMPlugin::~TOEMPlugin() {
    // The library goes first; the tables it was handed live in this object until then.
    Lib = nullptr;
    Library.Unload();
}

int TOEMPlugin::RunAfterLanguageIsSet() {
    return Lib != nullptr ? Lib->RunAfterLanguageIsSet(Lib->Self) : 0;
}

int TOEMPlugin::RunUpdate() {
    return Lib != nullptr ? Lib->RunUpdate(Lib->Self) : 0;
}

TOEMInitResult InitOEMSystem(TProgramContext& Program, bool LoadPlugin) {
    const std::filesystem::path configFile = Program.ProgramDir / "oemconfig.ini";
    Program.OEMIni = std::make_unique<TOEMIni>(configFile);
    TOEMIni& oem = *Program.OEMIni;
    if (!oem.Loaded()) {
        LogMsg(
            Format("InitOEMSystem: OEM configuration not read (%s), using the defaults", {oem.LoadError()}));
    }
    if (Program.Translation != nullptr) {
        Program.Translation->SetProductTexts(oem.ProductTexts());
    }
    LogMsg(Format("InitOEMSystem: product %s, version %s", {oem.ProductNameLong, oem.Version}));

    const std::string name = oem.ReadString(OemMainSection, "oemlibname", "");
    if (!LoadPlugin) {
        LogMsg("InitOEMSystem: this program loads no plug-in");
        return {};
    }
    if (name.empty()) {
        LogMsg("InitOEMSystem: no plug-in configured (oemlibname is empty)");
        return {};
    }
    auto plugin = std::make_unique<TOEMPlugin>();
    TOEMInitResult outcome;
    bool versionRefused = false;
    bool initRefused = false;
    int error = 0;
    try {
        error = TOEMPluginLoader::Load(Program, *plugin, name, outcome, versionRefused, initRefused);
    } catch (const std::exception& exception) {
        AddMessage(outcome, u"", ToUtf16(exception.what()));
        error = ErrorInside;
    }
    if (error != 0) {
        AddMessage(outcome, Format(TR("DLL Error %d"), {error}), Format(TR("Error loading %s."), {name}));
    } else if (versionRefused) {
        AddMessage(outcome, u"", TR("Please use oem.dll fileversion >= 2.0.1.1."));
    } else if (initRefused) {
        LogMsg("InitOEMSystem: the plug-in's Init asked to end the program");
    } else {
        Program.OEMPlugin = std::move(plugin);
        return outcome;
    }
    outcome.EndProgram = true;
    outcome.ExitCode = 1;
    return outcome;
}

void DoneOEMSystem(TProgramContext& Program) {
    Program.OEMPlugin.reset();
    Program.OEMIni.reset();
}

bool IsBareFileName(std::string_view Name) {
    if (Name.empty() || Name == "." || Name == "..") {
        return false;
    }
    for (char c : Name) {
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) {
            return false;
        }
    }
    return true;
}

Result<void> CheckPluginFile(const std::filesystem::path& Path) {
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(Path, error);
    if (error || !std::filesystem::exists(status)) {
        return MakeError(TErrorCode::NotFound, Format("%s: not found", {PathToUtf8(Path)}));
    }
    if (!std::filesystem::is_regular_file(status)) {
        return MakeError(TErrorCode::InvalidArgument, Format("%s: not a regular file", {PathToUtf8(Path)}));
    }
#else
    struct stat info {};
    if (lstat(Path.c_str(), &info) != 0) {
        return MakeError(TErrorCode::NotFound, Format("%s: %s", {PathToUtf8(Path), std::strerror(errno)}));
    }
    if (!S_ISREG(info.st_mode)) {
        return MakeError(TErrorCode::InvalidArgument, Format("%s: not a regular file", {PathToUtf8(Path)}));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return MakeError(TErrorCode::InvalidArgument,
                         Format("%s: writable by group or others, refused", {PathToUtf8(Path)}));
    }
#endif
    return {};
}

Result<void> OpenAddress(const std::string& Address) {
    TProgramContext* program = TProgramContext::Current();
    const std::string command =
        program != nullptr && program->OEMIni != nullptr ? program->OEMIni->BrowserCmd : std::string();
    std::vector<std::string> words = SplitCommandWords(command);
    IProcessStarter& starter = CurrentProcessStarter();
    if (words.empty()) {
        return starter.OpenDocument(Address);
    }
    bool placed = false;
    for (std::string& word : words) {
        if (word.find("%s") != std::string::npos) {
            word = ReplaceAllText(word, "%s", Address);
            placed = true;
        }
    }
    if (!placed) {
        words.push_back(Address);
    }
    return starter.StartProcess(words, false);
}

std::string HelpPageUrl(const std::filesystem::path& ProgramDir, std::string_view Page) {
    const auto encode = [](std::string_view text, bool keepSlash) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                               (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                               (keepSlash && (c == '/' || c == ':'));
            if (plain) {
                out.push_back(c);
            } else {
                out.push_back('%');
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 15]);
            }
        }
        return out;
    };
    std::string page = ReplaceAllText(Page, "\\", "/");
    std::string fragment;
    if (const std::size_t hash = page.find('#'); hash != std::string::npos) {
        fragment = "#" + encode(std::string_view(page).substr(hash + 1), true);
        page.resize(hash);
    }
    std::string path = ReplaceAllText(PathToUtf8(std::filesystem::absolute(ProgramDir / "help")), "\\", "/");
    if (path.empty() || path.front() != '/') {
        path.insert(0, "/");
    }
    while (!page.empty() && page.front() == '/') {
        page.erase(0, 1);
    }
    return "file://" + encode(path + "/" + page, true) + fragment;
}

bool OpenHelp(const std::string& Page) {
    TProgramContext* program = TProgramContext::Current();
    const std::filesystem::path folder =
        program != nullptr ? program->ProgramDir : std::filesystem::path(".");
    const std::string url = HelpPageUrl(folder, Page);
    LogMsg(Format("Help.OpenHelp: executing %s", {url}), 2);
    const Result<void> opened = OpenAddress(url);
    if (opened.Ok()) {
        return true;
    }
    LogMsg(Format("Error %d executing %s", {static_cast<int>(opened.Error().Code), opened.Error().Message}));
    if (program != nullptr && program->Interaction != nullptr) {
        program->Interaction->ShowMessage(TMessageKind::Error, u"", Format(TR("Cannot launch: %s"), {url}));
    }
    return false;
}

Result<std::string> LoadResourceBitmap(const std::string& FileName) {
    if (!IsBareFileName(FileName)) {
        return MakeError(TErrorCode::InvalidArgument, "not a plain file name");
    }
    TProgramContext* program = TProgramContext::Current();
    const std::filesystem::path folder =
        program != nullptr ? program->ProgramDir : std::filesystem::path(".");
    Result<std::string> bytes =
        ReadConfigFile(folder / "resources" / PathFromUtf8(FileName), 64u * 1024u * 1024u);
    if (!bytes.Ok()) {
        return bytes.Error();
    }
    const std::string& data = bytes.Value();
    const bool bmp = data.size() >= 54 && data[0] == 'B' && data[1] == 'M';
    const bool png = data.size() >= 8 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    if (!bmp && !png) {
        return MakeError(TErrorCode::Corrupt, "not a BMP or PNG picture");
    }
    return bytes;
}

std::string KnownFolderPath(int Which) {
    TProgramContext* program = TProgramContext::Current();
    if (Which == BRANDSET_FOLDER_PROGRAM) {
        if (program == nullptr) {
            return {};
        }
        std::string folder = PathToUtf8(std::filesystem::absolute(program->ProgramDir));
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
            folder.pop_back();
        }
        return folder;
    }
#ifdef _WIN32
    const std::string home = EnvironmentUtf8("USERPROFILE").value_or("");
#else
    const std::string home = EnvironmentUtf8("HOME").value_or("");
#endif
    if (home.empty()) {
        return {};
    }
    const char* leaf = Which == BRANDSET_FOLDER_DOCUMENTS ? "Documents"
                       : Which == BRANDSET_FOLDER_DESKTOP ? "Desktop"
                                                          : nullptr;
    if (leaf == nullptr) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path folder = PathFromUtf8(home) / leaf;
    return std::filesystem::is_directory(folder, error) ? PathToUtf8(folder) : home;
}

} // namespace recovery
