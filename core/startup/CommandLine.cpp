#include "core/startup/CommandLine.h"

#include "core/startup/DebugBox.h"

#include <string_view>

namespace recovery {

namespace {

// Only ASCII letters change: a path's UTF-8 bytes pass through untouched.
std::string UpperCase(std::string_view Text) {
    std::string Out(Text);
    for (char& Character : Out) {
        if (Character >= 'a' && Character <= 'z') {
            Character = static_cast<char>(Character - 'a' + 'A');
        }
    }
    return Out;
}

TCommandAction MakeAction(TCommandAction::TKind Kind) {
    return TCommandAction{Kind, 0, {}};
}

} // namespace

int DebugLevelFromWord(const std::string& Word) {
    struct TLevelWord {
        std::string_view Word;
        int Level;
    };
    static constexpr TLevelWord Words[] = {
        {"OFF", DebugLevelOff},   {"LOW", DebugLevelLow},         {"MEDIUM", DebugLevelMedium},
        {"HIGH", DebugLevelHigh}, {"DISABLE", DebugLevelDisable},
    };
    const std::string Upper = UpperCase(Word);
    for (const TLevelWord& Entry : Words) {
        if (Upper == Entry.Word) {
            return Entry.Level;
        }
    }
    return -1;
}

std::vector<TCommandAction> ParseCommandLine(const std::vector<std::string>& Params, bool KeepPathCase) {
    using TKind = TCommandAction::TKind;
    std::vector<TCommandAction> Actions;
    // "/?" counts only as the very first parameter; the walk below still sees it (it matches nothing).
    if (!Params.empty() && Params.front() == "/?") {
        Actions.push_back(MakeAction(TKind::ShowUsage));
    }

    bool LevelPending = false;
    bool FilePending = false;
    for (const std::string& Param : Params) {
        const std::string Word = UpperCase(Param);
        if (LevelPending) {
            const int Level = DebugLevelFromWord(Word);
            if (Level >= 0) {
                TCommandAction Action = MakeAction(TKind::SetDebugLevel);
                Action.Level = Level;
                Actions.push_back(Action);
            }
            LevelPending = false;
        }
        if (FilePending) {
            TCommandAction Action = MakeAction(TKind::SetDebugFile);
            Action.FileName = KeepPathCase ? Param : Word;
            Actions.push_back(Action);
            FilePending = false;
        }
        // The word after DEBUGLEVEL or DEBUGFILE is an option word as well.
        if (Word == "DEBUGLEVEL") {
            LevelPending = true;
        } else if (Word == "DEBUGBOX") {
            Actions.push_back(MakeAction(TKind::ShowDebugBox));
        } else if (Word == "DEBUGFILE") {
            FilePending = true;
        } else if (Word == "TIMESTAMP") {
            Actions.push_back(MakeAction(TKind::SetTimeStamp));
        } else if (Word == "TRANSLTEST") {
            Actions.push_back(MakeAction(TKind::SetTranslTest));
        }
    }
    return Actions;
}

std::string ImageFileArgument(const std::vector<std::string>& Params) {
    bool valuePending = false;
    for (const std::string& Param : Params) {
        const std::string Word = UpperCase(Param);
        if (valuePending) {
            valuePending = false;
            continue;
        }
        if (Word == "DEBUGLEVEL" || Word == "DEBUGFILE") {
            valuePending = true;
            continue;
        }
        if (Word == "/?" || Word == "DEBUGBOX" || Word == "TIMESTAMP" || Word == "TRANSLTEST" ||
            Param.empty()) {
            continue;
        }
        return Param;
    }
    return {};
}

std::string CommandLineUsageText() {
    // Lines are parted by CR LF; the second line carries one LF more, which shows as an empty line.
    return "Usage:    RECOVERY.EXE [option1] [option2] ... [option n]\r\n"
           "Example:  RECOVERY DEBUGBOX\r\n\n"
           "DEBUGLEVEL [level]\t\tSet debug level: OFF (show everything), LOW, MEDIUM,\r\n"
           "HIGH (show only high level msgs), DISABLE (show nothing)\r\n"
           "DEBUGBOX\t\tShow debug box\r\n"
           "DEBUGFILE [filename]\t\tSet debugfile directory and filename\r\n"
           "TIMESTAMP\t\tUse timestamps for messages in debug box/file\r\n"
           "Command line options";
}

} // namespace recovery
