// recovery-cli image: copies the sectors of a disk, partition or image (all of them, or --first ..
// --last) into a new image file, never over its source, never through a link.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

namespace recovery::cli {

int RunImage(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    std::string first;
    std::string last;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if ((arg == "--first" || arg == "--last") && i + 1 < Args.size()) {
            (arg == "--first" ? first : last) = Args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("image: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        PrintError(Context, CliText(TR("image: needs SOURCE and OUT")));
        return ExitUsage;
    }
    if (!Context.Globals.Session.empty()) {
        PrintError(Context, CliText(TR("image: SOURCE and --session exclude each other")));
        return ExitUsage;
    }
    std::string error;
    TDevice* device = OpenSource(Context, positional[0], error);
    if (device == nullptr) {
        PrintError(Context, error);
        return ExitNoSource;
    }
    std::int64_t firstSec = 0;
    std::int64_t lastSec = device->TotalSec - 1;
    if ((!first.empty() && !ParseSector(first, firstSec)) || (!last.empty() && !ParseSector(last, lastSec)) ||
        firstSec > lastSec || lastSec >= device->TotalSec) {
        PrintError(Context,
                   Format(CliText(TR("image: invalid sector range %s - %s (the source has %d sectors)")),
                          {first.empty() ? std::string("0") : first, last.empty() ? std::string("end") : last,
                           device->TotalSec}));
        return ExitUsage;
    }
    TImageCopyReport report;
    const bool done = device->CreateImageFile(PathFromUtf8(positional[1]), firstSec, lastSec, &report);
    if (report.Refused) {
        PrintError(Context, "image: " + report.Reason);
        return ExitUsage;
    }
    if (report.Cancelled) {
        PrintError(Context, CliText(Format(TR("image: cancelled after %d sectors"), {report.SectorsDone})));
        return ExitCancelled;
    }
    if (!done) {
        PrintError(Context, CliText(Format(TR("failed: %s: %s"), {positional[1], report.Reason})));
        return ExitPartial;
    }
    if (report.IgnoredSectors > 0) {
        WriteText(Context.Err,
                  Format("damaged: %s: %d unreadable sectors\n", {positional[1], report.IgnoredSectors}));
        return ExitPartial;
    }
    return ExitOk;
}

} // namespace recovery::cli
