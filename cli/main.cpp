// recovery-cli: the core for scripts, servers and power users. Wiring only: global options, the
// session log, the back-ends and the headless ports, then one subcommand. On Windows the arguments
// arrive as UTF-16 (wmain) and become UTF-8 here, once.
#include "cli/CliApp.h"
#include "cli/ConsoleText.h"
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
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgramDir.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef RECOVERY_CLI_TEST_HOOKS
#include "core/diskio/platform/posix/PosixDiskIO.h"
#include "tests/support/EmulatedCd.h"

#include <fstream>
#include <iterator>
#endif

using namespace recovery;
using namespace recovery::cli;

namespace {

// Tests point the back-ends at a fake system tree through these variables.
TDiskIOConfig DiskIOConfigFromEnvironment() {
    TDiskIOConfig config;
    const auto take = [](const char* Name, std::string& Field) {
        if (const std::optional<std::string> value = EnvironmentUtf8(Name); value && !value->empty()) {
            Field = *value;
        }
    };
    take("RECOVERY_SYSFS_ROOT", config.SysRoot);
    take("RECOVERY_DEV_ROOT", config.DevRoot);
    take("RECOVERY_MOUNTINFO", config.MountInfo);
    return config;
}

#ifdef RECOVERY_CLI_TEST_HOOKS
// Test builds only: RECOVERY_TEST_CD_LAYOUT names a layout file (tests/support/EmulatedCd.h) whose
// emulated disc answers for every CD/DVD drive of the system tree the back-ends are pointed at.
class TLentCd final : public IScsiTransport {
public:
    explicit TLentCd(test::TEmulatedCd& Disc) : Cd(Disc) {}
    TScsiReply Execute(const TScsiRequest& Request) override { return Cd.Execute(Request); }
    std::uint32_t MaximumTransferLength() override { return Cd.MaximumTransferLength(); }

private:
    test::TEmulatedCd& Cd;
};

// Null without the variable; Error set when its layout cannot be read.
std::unique_ptr<TLDiskIO> TestCdLDiskIO(const TDiskIOConfig& Config, std::string& Error) {
    const std::string file = EnvironmentUtf8("RECOVERY_TEST_CD_LAYOUT").value_or("");
    if (file.empty()) {
        return nullptr;
    }
    static test::TEmulatedCd disc;
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    test::TEmulatedCdLayout layout;
    if (!in.good() && !in.eof()) {
        Error = "cannot read the CD layout " + file;
        return nullptr;
    }
    if (!test::ParseCdLayout(text, PathFromUtf8(file).parent_path(), layout, Error) ||
        !disc.Load(layout, Error)) {
        return nullptr;
    }
    LogMsg(Format("RecoveryCli: emulated CD of the layout %s in every CD/DVD drive", {EscapeForLog(file)}));
    return CreatePosixLDiskIO(Config,
                              [](int, const std::string&) { return std::make_unique<TLentCd>(disc); });
}
#endif

int RunCli(const std::vector<std::string>& args) {
    PrepareConsoleStreams();
    Result<TCliGlobals> parsed = ParseGlobals(args);
    if (!parsed.Ok()) {
        // The message in the user's language: a context without a log file, configured, parses again.
        TProgramContext quiet;
        quiet.ProgramDir = GetProgramDir();
        LoadConfiguration(quiet, std::nullopt, stderr);
        parsed = ParseGlobals(args);
        const std::string message = parsed.Ok() ? std::string() : parsed.Error().Message;
        WriteText(stderr, "recovery-cli: " + message + " (" + CliText(TR("see recovery-cli --help")) + ")\n");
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
#ifdef _WIN32
    LogMsg(Format("RecoveryCli: ANSI code page %u", {ActiveCodePage()}));
#endif
    // --debug-level and --lang hold for this run only: they apply after the options are created.
    LoadConfiguration(program, globals.Language, stderr);
    if (logRefused) {
        WriteText(stderr, "recovery-cli: " +
                              CliText(Format(TR("warning: cannot write the session log %s (%s)"),
                                             {globals.LogFile, logReason})) +
                              "\n");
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
        WriteText(stdout, std::string("recovery-cli ") + RECOVERY_VERSION + "\n");
        return ExitOk;
    }
    if (globals.Help || globals.Command.empty()) {
        WriteText(globals.Help ? stdout : stderr, HelpText());
        return globals.Help ? ExitOk : ExitUsage;
    }

    const TDiskIOConfig diskConfig = DiskIOConfigFromEnvironment();
    LogMsg("RecoveryCli: creating disk back-ends");
#ifdef RECOVERY_CLI_TEST_HOOKS
    std::string layoutError;
    program.LDiskIO = TestCdLDiskIO(diskConfig, layoutError);
    if (!layoutError.empty()) {
        WriteText(stderr, "recovery-cli: " + layoutError + "\n");
        return ExitNoSource;
    }
    if (!program.LDiskIO) {
        program.LDiskIO = CreateLDiskIO(diskConfig);
    }
#else
    program.LDiskIO = CreateLDiskIO(diskConfig);
#endif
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

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view wide(argv[i]);
        args.push_back(ToUtf8(std::u16string(wide.begin(), wide.end())));
    }
    return RunCli(args);
}
#else
int main(int argc, char** argv) {
    return RunCli(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
