// recovery-cli lost-data: runs the lost-data search on the FAT and NTFS drives of SOURCE (or on one,
// over a cluster range) and prints what it put under "Lost" as `ls -r` does. With --save-session the
// finds are kept for later `ls` and `recover` runs.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "cli/LostSearch.h"
#include "core/cdfs/CDFSDrive.h"
#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

#include <charconv>
#include <climits>
#include <string_view>

namespace recovery::cli {

namespace {

bool ParseWhole(std::string_view Text, std::int64_t& Value) {
    const auto parsed = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return !Text.empty() && parsed.ec == std::errc() && parsed.ptr == Text.data() + Text.size() && Value >= 0;
}

// A CD or DVD drive: its search runs over sectors and puts its finds under "Other Lost".
bool IsCDDrive(const TCustomDrive& Drive) {
    return std::string_view(Drive.ClassName()) == "TCDFSDRIVE";
}

// The file systems with a lost-data search of their own.
bool HasLostSearch(const TCustomDrive& Drive) {
    const std::u16string fs = Drive.GetFileSystemName();
    return fs == u"FAT12" || fs == u"FAT16" || fs == u"FAT32" || fs == u"NTFS" || IsCDDrive(Drive);
}

// The root a drive's search fills: "Lost", or "Other Lost" on a CD.
TCustomDirectory* FoundRoot(const TCustomDrive& Drive) {
    return IsCDDrive(Drive) ? Drive.OtherLostDir.get() : Drive.LostDir.get();
}

std::int64_t CountTree(const TCustomDirectory& Directory, int Level) {
    std::int64_t count = 0;
    if (!Directory.Children || Level > MaxDirDepth) {
        return 0;
    }
    for (const auto& child : *Directory.Children) {
        ++count;
        if (child->IsDirectory()) {
            count += CountTree(static_cast<const TCustomDirectory&>(*child), Level + 1);
        }
    }
    return count;
}

} // namespace

bool ParseClusterRange(const std::string& Text, TLostSearchOptions& Options) {
    const std::size_t dash = Text.find('-');
    if (dash == std::string::npos) {
        return false;
    }
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!ParseWhole(std::string_view(Text).substr(0, dash), first) ||
        !ParseWhole(std::string_view(Text).substr(dash + 1), last)) {
        return false;
    }
    Options.HasRange = true;
    Options.FirstCluster = first;
    Options.LastCluster = last;
    return true;
}

int RunLostSearch(TCliContext& Context, const char* Command, const TLostSearchOptions& Options) {
    TDriveList& drives = *Context.Drives;
    if (Options.HasRange && Options.FirstCluster > Options.LastCluster) {
        PrintError(Context, CliText(Format(TR("%s: the cluster range %d-%d is reversed"),
                                           {Command, Options.FirstCluster, Options.LastCluster})));
        return ExitUsage;
    }
    TLostDataRequest request;
    request.HasRange = Options.HasRange;
    request.FirstCluster = Options.FirstCluster;
    request.LastCluster = Options.LastCluster;
    if (Options.HasFirstSector || Options.HasLastSector) {
        request.HasSectorRange = true;
        request.FirstSector = Options.HasFirstSector ? Options.FirstSector : 0;
        request.LastSector = Options.HasLastSector ? Options.LastSector : INT64_MAX;
    }
    bool stopped = false;
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (Options.DriveIndex >= 0 && d != static_cast<std::size_t>(Options.DriveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        if (!HasLostSearch(drive) || (drive.DriveFlags & DriveUnusable) != 0) {
            if (Options.DriveIndex >= 0) {
                PrintError(Context, CliText(Format(TR("%s: drive %d has no lost-data search"),
                                                   {Command, static_cast<long long>(d)})));
                return ExitUsage;
            }
            continue;
        }
        LogMsg(Format("RecoveryCli.LostData: searching drive %d", {static_cast<long long>(d)}));
        const bool ran = drive.FindLostData(request);
        if (!ran) {
            // The search refused the range (it lies wholly outside the volume) or cannot run here.
            PrintError(Context, CliText(Format(TR("%s: drive %d: nothing searched (the range lies outside "
                                                  "the volume, or the volume cannot be searched)"),
                                               {Command, static_cast<long long>(d)})));
            if (Options.DriveIndex >= 0 || Options.HasRange) {
                return ExitUsage;
            }
            continue;
        }
        const TCustomDirectory* foundRoot = FoundRoot(drive);
        const std::int64_t found = foundRoot != nullptr ? CountTree(*foundRoot, 0) : 0;
        if (IsCDDrive(drive)) {
            WriteText(Context.Err, CliText(Format(TR("drive %d: %d files found by their signatures"),
                                                  {static_cast<long long>(d), found})) +
                                       "\n");
            const auto* cd = dynamic_cast<const TCDFSDrive*>(&drive);
            if (cd != nullptr && cd->LostDataStoppedAt >= 0) {
                PrintError(Context,
                           CliText(Format(TR("%s: drive %d: the search stopped at sector %d, which "
                                             "cannot be read"),
                                          {Command, static_cast<long long>(d), cd->LostDataStoppedAt})));
                stopped = true;
            }
        } else {
            WriteText(Context.Err,
                      CliText(Format(TR("drive %d: %d lost folders found"),
                                     {static_cast<long long>(d), drive.LostDir && drive.LostDir->Children
                                                                     ? drive.LostDir->Children->size()
                                                                     : std::size_t{0}})) +
                          "\n");
        }
        LogMsg(Format("RecoveryCli.LostData: drive %d, %d items under Lost",
                      {static_cast<long long>(d), found}));
        const IProgress* progress = Context.Program.Progress;
        if (progress != nullptr && progress->Cancelled()) {
            return ExitCancelled;
        }
    }
    return stopped ? ExitPartial : ExitOk;
}

int RunLostData(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    TLostSearchOptions options;
    bool json = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--drive" && i + 1 < Args.size()) {
            const std::string& value = Args[++i];
            std::int64_t index = 0;
            if (!ParseWhole(value, index)) {
                PrintError(Context,
                           CliText(Format(TR("lost-data: --drive takes a drive index, not '%s'"), {value})));
                return ExitUsage;
            }
            options.DriveIndex = index;
        } else if (arg == "--clusters" && i + 1 < Args.size()) {
            if (!ParseClusterRange(Args[++i], options)) {
                PrintError(Context, CliText(Format(TR("lost-data: --clusters takes a range A-B, not '%s'"),
                                                   {Args[i]})));
                return ExitUsage;
            }
        } else if ((arg == "--first" || arg == "--last") && i + 1 < Args.size()) {
            std::int64_t sector = 0;
            if (!ParseWhole(Args[++i], sector)) {
                PrintError(Context, CliText(Format(TR("lost-data: %s takes a sector number, not '%s'"),
                                                   {arg, Args[i]})));
                return ExitUsage;
            }
            (arg == "--first" ? options.FirstSector : options.LastSector) = sector;
            (arg == "--first" ? options.HasFirstSector : options.HasLastSector) = true;
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("lost-data: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (const int taken = TakeSourceDrives(Context, "lost-data", positional); taken != ExitOk) {
        return taken;
    }
    if (!positional.empty()) {
        PrintError(Context, CliText(TR("lost-data: takes no PATH")));
        return ExitUsage;
    }
    TDriveList& drives = *Context.Drives;
    if (options.DriveIndex >= 0 && static_cast<std::size_t>(options.DriveIndex) >= drives.Count()) {
        PrintError(Context, CliText(Format(TR("lost-data: there is no drive %d"), {options.DriveIndex})));
        return ExitUsage;
    }
    const int searched = RunLostSearch(Context, "lost-data", options);
    if (searched == ExitUsage) {
        return searched;
    }
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (options.DriveIndex >= 0 && d != static_cast<std::size_t>(options.DriveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        if (TCustomDirectory* foundRoot = FoundRoot(drive); foundRoot != nullptr && HasLostSearch(drive)) {
            PrintTree(Context, json, d, *foundRoot, IsCDDrive(drive) ? 4 : 3);
        }
    }
    return searched;
}

} // namespace recovery::cli
