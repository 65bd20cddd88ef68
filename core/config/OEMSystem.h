// The start and end of the OEM system: the configuration object is created from "oemconfig.ini" of
// the program folder, the branding plug-in named by "oemlibname" is loaded (a bare file name in the
// program folder only), version-checked and initialised; and the services around it: opening web
// addresses and help pages with the configured browser command, and pictures of the "resources" folder.
#pragma once

#include "core/config/DynamicLibrary.h"
#include "core/startup/Result.h"
#include "plugin/BrandsetApi.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

class TProgramContext;
class TOEMIni;

// The oldest plug-in file version the program accepts.
inline constexpr std::string_view MinimumOemLibVersion = "2.0.1.1";

// The loaded plug-in: the library, the configuration table it was handed and its own operations.
class TOEMPlugin {
public:
    TOEMPlugin();
    ~TOEMPlugin();
    TOEMPlugin(const TOEMPlugin&) = delete;
    TOEMPlugin& operator=(const TOEMPlugin&) = delete;

    // The plug-in's hook after the language is set; -1 means the program ends. 0 without a plug-in.
    int RunAfterLanguageIsSet();
    // Launches the product's update; above 32 on success.
    int RunUpdate();
    // The version text GetOemLibVersion gave.
    const std::string& Version() const { return VersionText; }

private:
    friend struct TOEMPluginLoader;

    TDynamicLibrary Library;
    BrandsetConfigTable Config{};
    const BrandsetLibTable* Lib = nullptr;
    std::string VersionText;
    // Buffers of the configuration table's calls (the plug-in reads them until the next call).
    std::array<char, 256> ReadStringBuffer{};
    std::string LanguageCodeBuffer;
};

struct TOEMMessage {
    std::u16string Caption;
    std::u16string Text;
};

struct TOEMInitResult {
    bool EndProgram = false; // the named plug-in failed: the program ends
    int ExitCode = 0;        // 1 when it ends
    // The error boxes of the loading, in order, for the caller to show (they are logged already): the
    // start-up runs before any window or interaction port exists.
    std::vector<TOEMMessage> Messages;
};

// Creates Program.OEMIni from "oemconfig.ini" in Program.ProgramDir (defaults when it cannot be read,
// logged), hands the product texts to the translation, and with LoadPlugin loads the plug-in named by
// "oemlibname".
TOEMInitResult InitOEMSystem(TProgramContext& Program, bool LoadPlugin);
// Unloads the plug-in and frees the configuration object.
void DoneOEMSystem(TProgramContext& Program);

// True for a plain file name: not empty, no folder separators or drive colon, not "." or "..", no
// control characters.
bool IsBareFileName(std::string_view Name);
// The plug-in file must be a regular file (not a link) that neither group nor others may write.
Result<void> CheckPluginFile(const std::filesystem::path& Path);

// Opens Address with the browser command: its words (split without a shell) with "%s" replaced by
// the address, which stays one argument; the address is appended when no word holds "%s"; without a
// command the desktop's handler opens it.
Result<void> OpenAddress(const std::string& Address);
// Opens a page of the "help" folder (a name as the language file gives it, "english\userguide.htm#start")
// as an encoded file URL; a failure is shown and logged.
bool OpenHelp(const std::string& Page);
// "file://" + the encoded absolute path (with "/" separators) + the fragment.
std::string HelpPageUrl(const std::filesystem::path& ProgramDir, std::string_view Page);

// The bytes of a picture of the "resources" folder below the program folder. NotFound (to be passed
// over silently) when the file cannot be opened; any other error carries the reason to show.
Result<std::string> LoadResourceBitmap(const std::string& FileName);

// A folder the plug-in asks for (BRANDSET_FOLDER_...), without a trailing separator; "" when unknown.
std::string KnownFolderPath(int Which);

} // namespace recovery
