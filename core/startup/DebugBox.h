// The session log: every step a support person may need to follow becomes one line, filtered by a
// level against the threshold DebugLevel, written to the log file and kept for the log window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup/Clock.h"
#include "core/startup/LogFile.h"

namespace recovery {

// Threshold words of the command line.
enum : int { DebugLevelOff = 0, DebugLevelLow = 1, DebugLevelMedium = 2, DebugLevelHigh = 3, DebugLevelDisable = 10 };

class TDebugBox {
public:
    explicit TDebugBox(IClock& Clock);
    ~TDebugBox();

    // Appends one line (with the time of day first when TimeStamp is set) to the window list and the file.
    void AddLine(std::string_view Text);
    // Starts file output under FileName with a session header; "" does nothing.
    void SetDebugFile(const std::string& FileName);

    const std::string& DebugFileName() const { return FileName; }
    bool TimeStamp = false;

    // Window state; the desktop program shows the lines in its log window.
    int Position = 2; // 0 top left, 1 bottom left, 2 top right, 3 bottom right
    int Width = 250;
    int Height = 200;
    std::string Caption = "Debug Box";
    bool Visible = false;
    const std::vector<std::string>& Lines() const { return WindowLines; }
    // Called after each new line (the log window listens); one observer at a time.
    std::function<void(const std::string&)> OnLine;

    // "hh:mm:ss" of the clock's current time, as log lines show it.
    std::string TimeOfDay();

private:
    void AddToWindow(const std::string& Line);

    IClock& Clock;
    TLogFile File;
    std::string FileName;
    std::vector<std::string> WindowLines;
};

// Escapes control characters (and bytes that are not UTF-8) of a name read from a disk before it is
// logged, so a name cannot break or forge log lines.
std::string EscapeForLog(std::string_view Text);

// The global entry points: write Text when Level <= the current context's DebugLevel.
void LogMsg(std::string_view Text, int Level = 1);
// The same with three blanks and the time of day appended.
void LogMsgTimed(std::string_view Text, int Level = 1);

} // namespace recovery
