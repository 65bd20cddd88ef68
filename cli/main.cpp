// recovery-cli: the core for scripts, servers and power users. Wiring only: global options, the
// session log, the back-ends and the headless ports, then one subcommand.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliApp.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/HeadlessInteraction.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgramDir.h"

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
        std::fprintf(stderr, "recovery-cli: %s (see recovery-cli --help)\n", parsed.Error().Message.c_str());
        return ExitUsage;
    }
    const TCliGlobals& globals = parsed.Value();

    TProgramContext program;
    program.ProgramDir = GetProgramDir();
    program.Log.SetDebugFile(globals.LogFile);
    if (program.Log.DebugFileName().empty()) {
        const std::string reason = program.Log.Lines().empty() ? "" : program.Log.Lines().back();
        std::fprintf(stderr, "recovery-cli: warning: cannot write the session log %s (%s)\n", globals.LogFile.c_str(),
                     reason.c_str());
    }
    LogMsgTimed("RecoveryCli: Debug file created");
    LogMsg(Format("RecoveryCli: version %s, %d arguments", {RECOVERY_VERSION, static_cast<int>(args.size())}));
    if (globals.DebugLevel) {
        program.DebugLevel = *globals.DebugLevel;
    }

    THeadlessInteraction interaction(THeadlessAnswers{});
    program.Interaction = &interaction;
    TCliContext context{program, globals, stdout, stderr};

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
        PrintError(context, "unknown command '" + name + "' (see recovery-cli --help)");
    }
    LogMsg(Format("RecoveryCli: done, exit code %d", {result}));
    LogMsg("RecoveryCli: free remaining instances");
    return result;
}
