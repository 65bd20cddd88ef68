// What every recovery-cli subcommand shares: the global options, the exit codes of the command-line
// contract, the program context and the output streams, and the table of subcommands.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/startup/ProgramContext.h"
#include "core/startup/Result.h"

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
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Command; // the subcommand and its own arguments
};

// Takes the global options out of Args (program name excluded); the rest is the subcommand.
Result<TCliGlobals> ParseGlobals(const std::vector<std::string>& Args);

struct TCliContext {
    TProgramContext& Program;
    const TCliGlobals& Globals;
    std::FILE* Out;
    std::FILE* Err;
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

int RunDevices(TCliContext& Context, const std::vector<std::string>& Args);

} // namespace recovery::cli
