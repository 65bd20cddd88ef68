// recovery-cli scan: the quick search for lost and reformatted partitions on a disk or image. The
// partition table's volumes are detected first; the scan adds every other volume it finds as a lost
// drive, and the whole list is printed as `drives` prints it. With --save-session the found drives are
// kept for `drives --session`, `ls` and `recover`.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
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
    std::fprintf(
        Context.Err, "%s\n",
        CliText(Format(TR("scan: %d lost drives found"), {Context.Drives->Count() - before})).c_str());
    return report.Cancelled ? ExitCancelled : ExitOk;
}

int RunScan(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    bool quick = false;
    bool json = false;
    std::int64_t first = 0;
    std::int64_t last = -1;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--quick") {
            quick = true;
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
    if (!quick) {
        PrintError(Context, CliText(TR("scan: needs --quick")));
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
    const int scanned = RunQuickScan(Context, *device, first, last);
    Context.Drives->dump();
    if (Context.Drives->Count() == 0) {
        PrintError(Context, CliText(TR("scan: no volume was found")));
    }
    PrintDriveTable(Context, json);
    return scanned;
}

} // namespace recovery::cli
