// recovery-cli restore: writes an image back onto a device or an existing file, its first sector to
// --first (default 0), only with --confirm-write and only when the whole image fits the target.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/ImageFile.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

namespace recovery::cli {

int RunRestore(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    bool confirmed = false;
    std::string first;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--confirm-write") {
            confirmed = true;
        } else if (arg == "--first" && i + 1 < Args.size()) {
            first = Args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("restore: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        PrintError(Context, CliText(TR("restore: needs IMAGE and TARGET")));
        return ExitUsage;
    }
    if (!confirmed) {
        PrintError(Context,
                   CliText(Format(TR("restore: writing to %s needs --confirm-write"), {positional[1]})));
        return ExitUsage;
    }
    if (GetPathKind(PathFromUtf8(positional[0])) == TPathKind::Missing) {
        PrintError(Context, CliText(Format(TR("restore: cannot open image file %s"), {positional[0]})));
        return ExitNoSource;
    }
    if (SameFile(PathFromUtf8(positional[0]), PathFromUtf8(positional[1]))) {
        PrintError(Context, CliText(TR("restore: the image and the target are the same file")));
        return ExitUsage;
    }
    std::string error;
    TDevice* target = OpenRestoreTarget(Context, positional[1], error);
    if (target == nullptr) {
        PrintError(Context, "restore: " + error);
        return ExitUsage;
    }
    std::int64_t firstSec = 0;
    if (!first.empty() && (!ParseSector(first, firstSec) || firstSec >= target->TotalSec)) {
        PrintError(Context, CliText(Format(TR("restore: invalid first sector %s"), {first})));
        return ExitUsage;
    }
    TImageCopyReport report;
    const bool done =
        target->RestoreImageFile(PathFromUtf8(positional[0]), firstSec, target->TotalSec - 1, &report);
    if (report.Refused) {
        PrintError(Context, "restore: " + report.Reason);
        return ExitUsage;
    }
    if (report.Cancelled) {
        PrintError(Context, CliText(Format(TR("restore: cancelled after %d sectors"), {report.SectorsDone})));
        return ExitCancelled;
    }
    if (!done) {
        PrintError(Context, CliText(Format(TR("failed: %s: %s"), {positional[1], report.Reason})));
        return ExitPartial;
    }
    return ExitOk;
}

} // namespace recovery::cli
