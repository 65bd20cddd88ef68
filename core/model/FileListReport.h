// The file list report of the main window's print and save commands and of recovery-cli report: a
// heading for the drive, then per folder a heading framed by lines of 140 "-" with the drive's column
// header, and one GetInfoLine per item, walked under the walk switches through the progress port.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace recovery {

class IProgress;
class TCustomDirectory;
class TCustomDrive;

class TFileListReport {
public:
    static constexpr std::size_t RuleWidth = 140;

    // Takes each line as it is made (the printer, a file).
    std::function<void(const std::u16string& Line)> Write;
    // Refreshed when UpdateDue says so, and asked whether the user cancelled; may be null.
    IProgress* Progress = nullptr;
    // The date and time the folder headings show ("dd.mm.yyyy  hh.nn").
    std::u16string Now;

    // Writes the report of Directory on Drive: its own items, with Recursive every folder below it too;
    // DeletedView reads folders as the Deleted tree shows them. False when the progress port cancelled
    // (the lines so far are written, without the closing lines).
    bool Run(TCustomDrive& Drive, TCustomDirectory& Directory, bool DeletedView, bool Recursive);

private:
    std::u16string KeptPath;
};

// The line of 140 "-" between the parts of the report.
std::u16string ReportRule();

} // namespace recovery
