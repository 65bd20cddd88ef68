// recovery-cli scan: the search for lost and reformatted partitions on a disk or image, quick (boot
// sectors where volumes begin) or full (every sector shown to the analysers). The partition table's
// volumes are detected first; the scan adds what it finds, and the whole list is printed as `drives`
// prints it. With --save-session the found drives are
// kept for `drives --session`, `ls` and `recover`.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/DriveList.h"
#include "core/model/LostDriveSearch.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery::cli {

int RunQuickScan(TCliContext& Context, TDevice& Device, std::int64_t First, std::int64_t Last) {
    const std::size_t before = Context.Drives->Count();
    LogMsg(Format("User selected: Quick scan of %s, sectors %d to %d", {Device.Name, First, Last}));
    const TLostDriveScanReport report =
        FindLostDrivesQuick(*Context.Drives, Device, First, Last, Context.Program.Progress);
    LogMsg(Format("RecoveryCli.Scan: %d positions tested, %d drives found",
                  {report.Visited, report.DrivesFound}));
    WriteText(Context.Err,
              CliText(Format(TR("scan: %d lost drives found"), {Context.Drives->Count() - before})) + "\n");
    return report.Cancelled ? ExitCancelled : ExitOk;
}

int RunFullScan(TCliContext& Context, TDevice& Device, std::int64_t First, std::int64_t Last) {
    const std::size_t before = Context.Drives->Count();
    LogMsg(Format("User selected: Full scan of %s, sectors %d to %d", {Device.Name, First, Last}));
    const TFullLostDriveReport report =
        FindLostDrivesFull(*Context.Drives, Device, First, Last, Context.Program.Progress);
    LogMsg(Format("RecoveryCli.Scan: %d sectors scanned, %d drives rebuilt",
                  {report.SectorsScanned, report.DrivesFound}));
    WriteText(Context.Err,
              CliText(Format(TR("scan: %d rebuilt drives found"), {Context.Drives->Count() - before})) +
                  "\n");
    if (report.Cancelled) {
        return ExitCancelled;
    }
    if (report.ReadFailed) {
        WriteText(Context.Err, CliText(TR("scan: the scan ended at a sector that could not be read")) + "\n");
        return ExitPartial;
    }
    return ExitOk;
}

int RunScan(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    bool quick = false;
    bool full = false;
    bool json = false;
    std::int64_t first = 0;
    std::int64_t last = -1;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--full") {
            full = true;
        } else if (arg == "--json") {
            json = true;
        } else if ((arg == "--first" || arg == "--last") && i + 1 < Args.size()) {
            std::int64_t value = 0;
            if (!ParseSector(Args[++i], value)) {
                PrintError(Context,
                           CliText(Format(TR("scan: %s takes a sector number, not '%s'"), {arg, Args[i]})));
                return ExitUsage;
            }
            (arg == "--first" ? first : last) = value;
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("scan: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (quick == full) {
        PrintError(Context, CliText(TR("scan: needs --quick or --full")));
        return ExitUsage;
    }
    if (positional.size() != 1 || !Context.Globals.Session.empty()) {
        PrintError(Context, CliText(TR("scan: needs exactly one SOURCE (and no --session)")));
        return ExitUsage;
    }
    std::string error;
    TDevice* device = OpenSource(Context, positional.front(), error);
    if (device == nullptr) {
        PrintError(Context, error);
        return ExitNoSource;
    }
    if (device->TotalSec <= 0 || device->BytesPerSec == 0) {
        PrintError(Context, CliText(Format(TR("scan: %s holds no sectors"), {positional.front()})));
        return ExitNoSource;
    }
    if (last < 0) {
        last = device->TotalSec - 1;
    }
    if (first >= last || first >= device->TotalSec) {
        PrintError(Context,
                   CliText(Format(TR("scan: the range %d-%d lies outside the %d sectors of the source"),
                                  {first, last, device->TotalSec})));
        return ExitUsage;
    }
    Context.Drives->DetectDrives(*device);
    const int scanned =
        quick ? RunQuickScan(Context, *device, first, last) : RunFullScan(Context, *device, first, last);
    Context.Drives->dump();
    if (Context.Drives->Count() == 0) {
        PrintError(Context, CliText(TR("scan: no volume was found")));
    }
    PrintDriveTable(Context, json);
    return scanned;
}

} // namespace recovery::cli
