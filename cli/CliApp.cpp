#include "cli/CliApp.h"

#include "cli/ConsoleText.h"
#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Options.h"
#include "core/config/Translation.h"
#include "core/startup/CommandLine.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <charconv>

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
        Error = CliText(Format(TR("option %s needs a value"), {Name}));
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
                return MakeError(TErrorCode::InvalidArgument, CliText(TR("option --log needs a file name")));
            }
            globals.LogFile = value;
        } else if (IsOption(arg, "--debug-level")) {
            if (!TakeValue(Args, i, "--debug-level", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            const int level = DebugLevelFromWord(value);
            if (level < 0) {
                return MakeError(
                    TErrorCode::InvalidArgument,
                    CliText(
                        Format(TR("unknown debug level '%s' (off, low, medium, high or disable)"), {value})));
            }
            globals.DebugLevel = level;
        } else if (IsOption(arg, "--lang")) {
            if (!TakeValue(Args, i, "--lang", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            int id = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), id);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || id <= 0 ||
                id > 0xFFFF) {
                return MakeError(
                    TErrorCode::InvalidArgument,
                    CliText(Format(TR("unknown language '%s' (a language id such as 1031)"), {value})));
            }
            globals.Language = id;
        } else if (IsOption(arg, "--session") || IsOption(arg, "--save-session")) {
            const std::string name = IsOption(arg, "--session") ? "--session" : "--save-session";
            if (!TakeValue(Args, i, name, value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value.empty()) {
                return MakeError(TErrorCode::InvalidArgument,
                                 CliText(Format(TR("option %s needs a file name"), {name})));
            }
            (name == "--session" ? globals.Session : globals.SaveSession) = value;
        } else if (IsOption(arg, "--sector-size")) {
            if (!TakeValue(Args, i, "--sector-size", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value == "auto") {
                globals.SectorSize = 0;
            } else {
                const bool digits =
                    !value.empty() && value.size() <= 4 &&
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
                const unsigned size = digits ? static_cast<unsigned>(std::stoul(value)) : 0;
                if (size < 128 || size > 4096 || (size & (size - 1)) != 0) {
                    return MakeError(
                        TErrorCode::InvalidArgument,
                        CliText(Format(TR("sector size '%s' is not auto or a power of two from 128 to 4096"),
                                       {value})));
                }
                globals.SectorSize = size;
            }
        } else if (IsOption(arg, "--partition-table")) {
            if (!TakeValue(Args, i, "--partition-table", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value != "yes" && value != "no" && value != "auto") {
                return MakeError(
                    TErrorCode::InvalidArgument,
                    CliText(Format(TR("--partition-table takes yes, no or auto, not '%s'"), {value})));
            }
            globals.PartitionTable = value == "yes" ? 1 : (value == "no" ? 0 : -1);
        } else if (IsOption(arg, "--image-kind")) {
            if (!TakeValue(Args, i, "--image-kind", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value != "cd" && value != "disk" && value != "auto") {
                return MakeError(
                    TErrorCode::InvalidArgument,
                    CliText(Format(TR("--image-kind takes cd, disk or auto, not '%s'"), {value})));
            }
            globals.ImageKind =
                value == "cd" ? TImageKind::Cd : (value == "disk" ? TImageKind::Disk : TImageKind::Auto);
        } else if (IsOption(arg, "--on-read-error")) {
            if (!TakeValue(Args, i, "--on-read-error", value, error)) {
                return MakeError(TErrorCode::InvalidArgument, error);
            }
            if (value != "ignore" && value != "abort") {
                return MakeError(
                    TErrorCode::InvalidArgument,
                    CliText(Format(TR("--on-read-error takes ignore or abort, not '%s'"), {value})));
            }
            globals.IgnoreReadErrors = value == "ignore";
        } else if (arg == "--yes") {
            globals.Yes = true;
        } else if (arg == "--overwrite") {
            globals.Overwrite = true;
        } else if (!globals.Command.empty()) {
            // Options after the subcommand name belong to it (--json, -r, ...).
            globals.Command.push_back(arg);
        } else {
            return MakeError(TErrorCode::InvalidArgument, CliText(Format(TR("unknown option '%s'"), {arg})));
        }
    }
    return globals;
}

const std::vector<TCliCommand>& CliCommands() {
    static const std::vector<TCliCommand> commands = {
        {"devices", "devices [--json]", TRN("list the disks, partitions and CD/DVD drives of this machine"),
         RunDevices},
        {"drives", "drives SOURCE [--json]",
         TRN("list the FAT and NTFS volumes of a disk, partition or image"), RunDrives},
        {"ls", "ls SOURCE [--drive N] [--lost] [PATH] [-r] [--json]",
         TRN("list the files and folders of a drive's roots (Root, Deleted, ...)"), RunLs},
        {"recover",
         "recover SOURCE [--drive N] [--fat N] [--lost] [--plain-deleted] [--scan quick|full] [PATH...] --to "
         "DIR",
         TRN("save files and folders to DIR/<drive index>/<root name>/..."), RunRecover},
        {"image", "image SOURCE OUT [--first S --last S]",
         TRN("copy sectors of SOURCE into a new image file"), RunImage},
        {"restore", "restore IMAGE TARGET --confirm-write",
         TRN("write an image back onto a device or a file"), RunRestore},
        {"carve", "carve SOURCE [--first S --last S] [--types T,...] [--spec-sizes] [--to DIR]",
         TRN("find files by their signatures and save them to DIR/<type>/..."), RunCarve},
        {"scan", "scan SOURCE --quick|--full [--first S --last S] [--json]",
         TRN("search a disk for lost and reformatted partitions and list them beside the table's"), RunScan},
        {"lost-data", "lost-data SOURCE [--drive N] [--clusters A-B] [--first S --last S] [--json]",
         TRN("search FAT and NTFS volumes for lost folders and files, list them under Lost"), RunLostData},
        {"wipe", "wipe SOURCE PATH... --confirm-wipe [--report FILE]",
         TRN("overwrite and remove files and folders of a mounted partition beyond recovery"), RunWipe},
        {"find",
         "find SOURCE [--drive N] --mask M [--case] [--in deleted,lost,root] [--type EXT,...] "
         "[--min-size KB | --max-size KB] [--date created|modified|accessed --from D --to D | --last N "
         "days|months] [--json]",
         TRN("find items by name, type, size and date; the hits are kept under Searched"), RunFind},
        {"report", "report SOURCE [--drive N] [PATH] [-r] [--out FILE]",
         TRN("write the file list report of a folder (Root by default), with -r of its whole tree"),
         RunReport},
    };
    return commands;
}

std::string HelpText() {
    // Each text is translated on its own; the option names and the layout stay as they are.
    const auto row = [](std::string name, const std::u16string& summary) {
        name.resize(std::max<std::size_t>(name.size() + 2, 28), ' ');
        return "  " + name + CliText(summary) + "\n";
    };
    std::string text =
        CliText(TR("Usage: recovery-cli [global options] COMMAND [arguments]")) + "\n\n" +
        CliText(TR("Recovers files and volumes from disks, memory cards, CD/DVD media and disk images.")) +
        "\n" + CliText(TR("The source is only ever read.")) + "\n\n" + CliText(TR("Commands:")) + "\n";
    for (const TCliCommand& command : CliCommands()) {
        text += row(command.Usage, TranslateText(command.Summary));
    }
    text += "\n" + CliText(TR("Global options:")) + "\n";
    text += row("--help", TR("show this text"));
    text += row("--version", TR("show the program version"));
    text += row("--log FILE", TR("write the session log to FILE (default: dvn_session_log.txt here)"));
    text += row("--debug-level LEVEL", TR("off, low, medium, high (default) or disable"));
    text += row("--lang ID", TR("the language of the texts: a language id such as 1031, or a baseid"));
    text += row("--session FILE", TR("load a saved session before the command (instead of SOURCE)"));
    text += row("--save-session FILE", TR("save the drives as a session file after the command"));
    text += row("--sector-size auto|N", TR("the sector size of image files (default auto)"));
    text += row("--partition-table yes|no|auto",
                TR("whether an image begins with a partition table (default auto)"));
    text += row("--image-kind cd|disk|auto",
                TR("open image files as CDs (ISO files, CUE sheets) or as disks; auto: a .cue file or an "
                   "ISO 9660 descriptor at byte 32768 is a CD (default)"));
    text += row("--yes", TR("answer yes to boot-sector corrections"));
    text += row("--overwrite", TR("replace existing files and images"));
    text +=
        row("--on-read-error ignore|abort", TR("unreadable sectors: filled and go on (default), or stop"));
    text +=
        "\n" +
        CliText(TR("Exit codes: 0 done, 1 bad usage, 2 some items failed, damaged or doubtful, 3 cancelled,\n"
                   "4 the source cannot be opened.")) +
        "\n";
    return text;
}

void PrintError(TCliContext& Context, const std::string& Message) {
    WriteText(Context.Err, "recovery-cli: " + Message + "\n");
}

std::string CliText(const std::u16string& Text) {
    std::string text = ToUtf8(Text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void LoadConfiguration(TProgramContext& Program, const std::optional<int>& Language, std::FILE* Err) {
    LogMsg("RecoveryCli: Creating ttranslation instance");
    Program.Translation = std::make_unique<TTranslation>();
    LogMsg("reading language infos...");
    Program.Translation->LoadLanguageInfos(Program.ProgramDir / "lif");
    LogMsg("RecoveryCli: InitOEMSystem");
    InitOEMSystem(Program, false);
    CreateOptions(Program);
    LoadProgramOptions(Program);

    TTranslation& translation = *Program.Translation;
    if (Language) {
        // A baseid names one file; a language id is matched exactly, then by its primary language.
        const int id = *Language;
        if (!translation.SwitchToLanguage(id) && !translation.SelectLanguageByLangID(id, true) &&
            !translation.SelectLanguageByLangID(id, false)) {
            LogMsg(Format("RecoveryCli: no language file for --lang %d", {id}));
            WriteText(Err,
                      ("recovery-cli: " +
                       CliText(Format(TR("warning: no language file for %d, texts stay English"), {id})) +
                       "\n"));
        }
        return;
    }
    TLanguageChoiceSettings settings;
    settings.SystemLangID = UserDefaultLangID();
    settings.OptionLanguageBaseID = Program.Options.LanguageBaseID;
    if (Program.OEMIni != nullptr) {
        settings.DefaultLanguageBaseID =
            Program.OEMIni->ReadInteger(OemMainSection, "defaultlanguagebaseid", 0);
        settings.UseSystemLanguage = Program.OEMIni->UseMSUserDefaultLangID;
    }
    // No language dialog in a terminal: without a stored choice the system language decides.
    ChooseStartLanguage(translation, settings, {});
}

} // namespace recovery::cli
