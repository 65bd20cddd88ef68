#include "cli/CliApp.h"

#include <algorithm>

#include "core/startup/CommandLine.h"

namespace recovery::cli {

namespace {

bool TakeValue(const std::vector<std::string>& Args, std::size_t& Index, const std::string& Name,
               std::string& Value, std::string& Error) {
    const std::string& arg = Args[Index];
    if (arg.size() > Name.size() && arg.compare(0, Name.size() + 1, Name + "=") == 0) {
        Value = arg.substr(Name.size() + 1);
        return true;
    }
    if (Index + 1 >= Args.size()) {
        Error = "option " + Name + " needs a value";
        return false;
    }
    Value = Args[++Index];
    return true;
}

bool IsOption(const std::string& Arg, const std::string& Name) {
    return Arg == Name || (Arg.size() > Name.size() && Arg.compare(0, Name.size() + 1, Name + "=") == 0);
}

} // namespace

Result<TCliGlobals> ParseGlobals(const std::vector<std::string>& Args) {
    TCliGlobals globals;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        std::string value;
        std::string error;
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            globals.Command.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            globals.Help = true;
        } else if (arg == "--version") {
            globals.Version = true;
        } else if (IsOption(arg, "--log")) {
            if (!TakeValue(Args, i, "--log", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value.empty()) {
                return MakeError(TErrorCode::InvalidArgument, "option --log needs a file name");
            }
            globals.LogFile = value;
        } else if (IsOption(arg, "--debug-level")) {
            if (!TakeValue(Args, i, "--debug-level", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            const int level = DebugLevelFromWord(value);
            if (level < 0) {
                return MakeError(TErrorCode::InvalidArgument,
                                 "unknown debug level '" + value + "' (off, low, medium, high or disable)");
            }
            globals.DebugLevel = level;
        } else if (!globals.Command.empty()) {
            // Options after the subcommand name belong to it (--json, -r, ...).
            globals.Command.push_back(arg);
        } else {
            return MakeError(TErrorCode::InvalidArgument, "unknown option '" + arg + "'");
        }
    }
    return globals;
}

const std::vector<TCliCommand>& CliCommands() {
    static const std::vector<TCliCommand> commands = {
        {"devices", "devices [--json]", "list the disks, partitions and CD/DVD drives of this machine", RunDevices},
    };
    return commands;
}

std::string HelpText() {
    std::string text = "Usage: recovery-cli [global options] COMMAND [arguments]\n\n"
                       "Recovers files and volumes from disks, memory cards, CD/DVD media and disk images.\n"
                       "The source is only ever read.\n\nCommands:\n";
    for (const TCliCommand& command : CliCommands()) {
        std::string usage = command.Usage;
        usage.resize(std::max<std::size_t>(usage.size() + 2, 28), ' ');
        text += "  " + usage + command.Summary + "\n";
    }
    text += "\nGlobal options:\n"
            "  --help                    show this text\n"
            "  --version                 show the program version\n"
            "  --log FILE                write the session log to FILE (default: dvn_session_log.txt here)\n"
            "  --debug-level LEVEL       off, low, medium, high (default) or disable\n"
            "\nExit codes: 0 done, 1 bad usage, 2 some items failed or damaged, 3 cancelled,\n"
            "4 the source cannot be opened.\n";
    return text;
}

void PrintError(TCliContext& Context, const std::string& Message) {
    std::fprintf(Context.Err, "recovery-cli: %s\n", Message.c_str());
}

} // namespace recovery::cli
