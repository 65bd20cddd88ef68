// recovery-cli: the core for scripts, servers and power users. Wiring only: global options, the
// session log, the back-ends and the headless ports, then one subcommand.
#include "cli/CliApp.h"
#include "cli/TerminalProgress.h"
#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/diskio/DeviceList.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/model/DriveList.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/HeadlessInteraction.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgramDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace recovery;
using namespace recovery::cli;

namespace {

// Tests point the back-ends at a fake system tree through these variables.
TDiskIOConfig DiskIOConfigFromEnvironment() {
    TDiskIOConfig config;
    if (const char* value = std::getenv("RECOVERY_SYSFS_ROOT"); value != nullptr && *value != '\0') {
        config.SysRoot = value;
    }
    if (const char* value = std::getenv("RECOVERY_DEV_ROOT"); value != nullptr && *value != '\0') {
        config.DevRoot = value;
    }
    if (const char* value = std::getenv("RECOVERY_MOUNTINFO"); value != nullptr && *value != '\0') {
        config.MountInfo = value;
    }
    return config;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Result<TCliGlobals> parsed = ParseGlobals(args);
    if (!parsed.Ok()) {
        // The message in the user's language: a context without a log file, configured, parses again.
        TProgramContext quiet;
        quiet.ProgramDir = GetProgramDir();
        LoadConfiguration(quiet, std::nullopt, stderr);
        parsed = ParseGlobals(args);
        const std::string message = parsed.Ok() ? std::string() : parsed.Error().Message;
        std::fprintf(stderr, "recovery-cli: %s (%s)\n", message.c_str(),
                     CliText(TR("see recovery-cli --help")).c_str());
        return ExitUsage;
    }
    const TCliGlobals& globals = parsed.Value();

    TProgramContext program;
    program.ProgramDir = GetProgramDir();
    program.Log.SetDebugFile(globals.LogFile);
    const bool logRefused = program.Log.DebugFileName().empty();
    const std::string logReason =
        logRefused && !program.Log.Lines().empty() ? program.Log.Lines().back() : "";
    LogMsgTimed("RecoveryCli: Debug file created");
    LogMsg(
        Format("RecoveryCli: version %s, %d arguments", {RECOVERY_VERSION, static_cast<int>(args.size())}));
    // --debug-level and --lang hold for this run only: they apply after the options are created.
    LoadConfiguration(program, globals.Language, stderr);
    if (logRefused) {
        std::fprintf(
            stderr, "recovery-cli: %s\n",
            CliText(Format(TR("warning: cannot write the session log %s (%s)"), {globals.LogFile, logReason}))
                .c_str());
    }
    if (globals.DebugLevel) {
        program.DebugLevel = *globals.DebugLevel;
    }
    if (program.OEMIni != nullptr) {
        LogProductVersion(*program.OEMIni, RECOVERY_VERSION);
    }

    THeadlessAnswers answers;
    answers.AssumeYes = globals.Yes;
    answers.IgnoreReadErrors = globals.IgnoreReadErrors;
    answers.Overwrite = globals.Overwrite;
    answers.SectorSize = globals.SectorSize;
    answers.PartitionTable = globals.PartitionTable;
    // "ignore" is the option IgnoreAllErrors; "abort" lets the device ask, and the port answers Abort.
    program.Options.IgnoreAllErrors = globals.IgnoreReadErrors;
    THeadlessInteraction interaction(answers);
    program.Interaction = &interaction;
    TTerminalProgress progress(program.Clock, stderr, TTerminalProgress::StderrIsTerminal());
    program.Progress = &progress;
    // The drives go before the devices they refer to (declared after them, so destroyed first).
    TDeviceList devices;
    TDriveList drives;
    TCliContext context{program, globals, stdout, stderr, &devices, &drives};

    if (globals.Version) {
        std::printf("recovery-cli %s\n", RECOVERY_VERSION);
        return ExitOk;
    }
    if (globals.Help || globals.Command.empty()) {
        std::fputs(HelpText().c_str(), globals.Help ? stdout : stderr);
        return globals.Help ? ExitOk : ExitUsage;
    }

    const TDiskIOConfig diskConfig = DiskIOConfigFromEnvironment();
    LogMsg("RecoveryCli: creating disk back-ends");
    program.LDiskIO = CreateLDiskIO(diskConfig);
    program.PDiskIO = CreatePDiskIO(diskConfig);

    if (!globals.Session.empty()) {
        const int loaded = LoadSession(context);
        if (loaded != ExitOk) {
            return loaded;
        }
    }

    const std::string& name = globals.Command.front();
    int result = ExitUsage;
    bool known = false;
    for (const TCliCommand& command : CliCommands()) {
        if (name == command.Name) {
            known = true;
            LogMsg(Format("RecoveryCli: running command %s", {EscapeForLog(name)}));
            result = command.Run(context, globals.Command);
            break;
        }
    }
    if (!known) {
        PrintError(context, CliText(Format(TR("unknown command '%s' (see recovery-cli --help)"), {name})));
    }
    if (known && !globals.SaveSession.empty() && (result == ExitOk || result == ExitPartial)) {
        const int saved = SaveSession(context);
        result = saved != ExitOk ? saved : result;
    }
    LogMsg(Format("RecoveryCli: done, exit code %d", {result}));
    LogMsg("RecoveryCli: free remaining instances");
    return result;
}
