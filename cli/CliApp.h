// What every recovery-cli subcommand shares: the global options, the exit codes of the command-line
// contract, the program context and the output streams, and the table of subcommands.
#pragma once

#include "core/diskio/CDImageDevice.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Result.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace recovery {
class TDevice;
class TDeviceList;
class TDriveList;
} // namespace recovery

namespace recovery::cli {

enum TExitCode : int {
    ExitOk = 0,        // everything was done
    ExitUsage = 1,     // bad usage or a refused target
    ExitPartial = 2,   // some items failed or came back damaged
    ExitCancelled = 3, // cancelled; what was found or saved so far is kept
    ExitNoSource = 4,  // the source cannot be opened
};

struct TCliGlobals {
    std::string LogFile = "dvn_session_log.txt";
    std::optional<int> DebugLevel;
    std::optional<int> Language; // --lang: a language id (1031) or a language file's baseid (3000)
    bool Help = false;
    bool Version = false;
    std::string Session;              // --session FILE: load before the command
    std::string SaveSession;          // --save-session FILE: write after it
    std::uint32_t SectorSize = 0;     // --sector-size N, 0 = auto
    int PartitionTable = -1;          // --partition-table yes (1), no (0), auto (-1)
    bool Yes = false;                 // --yes
    bool Overwrite = false;           // --overwrite
    bool IgnoreReadErrors = true;     // --on-read-error ignore|abort
    std::vector<std::string> Command; // the subcommand and its own arguments

    // --image-kind cd|disk|auto: how image files open.
    TImageKind ImageKind = TImageKind::Auto;
};

// Takes the global options out of Args (program name excluded); the rest is the subcommand.
Result<TCliGlobals> ParseGlobals(const std::vector<std::string>& Args);

struct TCliContext {
    TProgramContext& Program;
    const TCliGlobals& Globals;
    std::FILE* Out;
    std::FILE* Err;
    // The devices and drives of this run (a loaded session's, or those the command opens).
    TDeviceList* Devices = nullptr;
    TDriveList* Drives = nullptr;
};

struct TCliCommand {
    const char* Name;
    const char* Usage;
    const char* Summary;
    int (*Run)(TCliContext& Context, const std::vector<std::string>& Args);
};

const std::vector<TCliCommand>& CliCommands();
std::string HelpText();

// "recovery-cli: <message>" on the error stream, one line.
void PrintError(TCliContext& Context, const std::string& Message);

// A translated text as the terminal takes it: UTF-8, line breaks as LF.
std::string CliText(const std::u16string& Text);

// The configuration of one run: the language files, the OEM configuration (no plug-in), the options
// (read, never saved), then --lang for this run; warnings go to Err.
void LoadConfiguration(TProgramContext& Program, const std::optional<int>& Language, std::FILE* Err);

// --session and --save-session around the command; each answers an exit code.
int LoadSession(TCliContext& Context);
int SaveSession(TCliContext& Context);

// The drive list as `drives` prints it: a table, or a JSON array.
void PrintDriveTable(TCliContext& Context, bool Json);
// Tells on the error stream that the source holds no recognised volume, and what may find one.
void SayNothingRecognised(TCliContext& Context, const char* Command);

int RunDevices(TCliContext& Context, const std::vector<std::string>& Args);
int RunDrives(TCliContext& Context, const std::vector<std::string>& Args);
int RunImage(TCliContext& Context, const std::vector<std::string>& Args);
int RunRestore(TCliContext& Context, const std::vector<std::string>& Args);
int RunLs(TCliContext& Context, const std::vector<std::string>& Args);
int RunRecover(TCliContext& Context, const std::vector<std::string>& Args);
int RunCarve(TCliContext& Context, const std::vector<std::string>& Args);
// The quick scan of Device's sectors First..Last into the drive list; ExitOk or ExitCancelled.
int RunQuickScan(TCliContext& Context, TDevice& Device, std::int64_t First, std::int64_t Last);
// The full scan of Device's sectors First..Last into the drive list; ExitOk, ExitPartial (a sector
// could not be read) or ExitCancelled.
int RunFullScan(TCliContext& Context, TDevice& Device, std::int64_t First, std::int64_t Last);
int RunScan(TCliContext& Context, const std::vector<std::string>& Args);
int RunLostData(TCliContext& Context, const std::vector<std::string>& Args);
int RunWipe(TCliContext& Context, const std::vector<std::string>& Args);
int RunFind(TCliContext& Context, const std::vector<std::string>& Args);
int RunReport(TCliContext& Context, const std::vector<std::string>& Args);

} // namespace recovery::cli
