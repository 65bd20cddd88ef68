// The desktop program's command line: "/?" and the words DEBUGLEVEL, DEBUGBOX, DEBUGFILE, TIMESTAMP
// and TRANSLTEST, parsed into actions that the program entry applies in order, and the one further
// word that names an image file to open.
#pragma once

#include <string>
#include <vector>

namespace recovery {

struct TCommandAction {
    enum class TKind { ShowUsage, SetDebugLevel, SetDebugFile, ShowDebugBox, SetTimeStamp, SetTranslTest };
    TKind Kind;
    int Level = 0;        // SetDebugLevel
    std::string FileName; // SetDebugFile
    bool operator==(const TCommandAction&) const = default;
};

// Parameters without the program name. KeepPathCase keeps the letter case of a DEBUGFILE path (the
// option words are compared upper-cased either way); Windows passes false.
std::vector<TCommandAction> ParseCommandLine(const std::vector<std::string>& Params, bool KeepPathCase);

// The image file the command line names: the first word that is neither an option word nor the value
// of DEBUGLEVEL or DEBUGFILE ("recovery disk.img"); empty when there is none.
std::string ImageFileArgument(const std::vector<std::string>& Params);

// The "/?" usage text, lines ended by CR LF.
std::string CommandLineUsageText();

// The threshold of a level word ("OFF", "low", ...), or -1 for an unknown word.
int DebugLevelFromWord(const std::string& Word);

} // namespace recovery
