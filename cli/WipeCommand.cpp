// recovery-cli wipe: overwrites and removes files and folders of a mounted partition through its file
// system, only with --confirm-wipe. The report goes to stdout and, with --report, into a new file that
// passes the save target check; what could not be wiped is named on stderr.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ItemPaths.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/WipeAccess.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/model/WipeRun.h"
#include "core/ntfs/NTFSFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

namespace recovery::cli {

namespace {

std::string DateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y  %H.%M", &local);
    return text;
}

bool HoldsFinds(const TCustomDirectory* Root) {
    return Root != nullptr && Root->Children && !Root->Children->empty();
}

} // namespace

int RunWipe(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    std::string reportFile;
    bool confirmed = false;
    long long driveIndex = -1;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--confirm-wipe") {
            confirmed = true;
        } else if (arg == "--report" && i + 1 < Args.size()) {
            reportFile = Args[++i];
        } else if (arg == "--drive" && i + 1 < Args.size()) {
            const std::string& value = Args[++i];
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), driveIndex);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || driveIndex < 0) {
                PrintError(Context,
                           CliText(Format(TR("wipe: --drive takes a drive index, not '%s'"), {value})));
                return ExitUsage;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("wipe: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) {
        PrintError(Context, CliText(TR("wipe: needs SOURCE and at least one PATH below Root")));
        return ExitUsage;
    }
    // The device stays read-only: nothing is written without the explicit request (--yes is not one).
    if (!confirmed) {
        PrintError(Context,
                   CliText(TR("wipe: files are overwritten beyond recovery only with --confirm-wipe")));
        return ExitUsage;
    }
    const std::string source = positional.front();
    const char* mountInfo = std::getenv("RECOVERY_MOUNTINFO");
    const Result<std::filesystem::path> mountPoint = MountPointOfPartition(
        source, mountInfo != nullptr && *mountInfo != '\0' ? mountInfo : "/proc/self/mountinfo");
    if (!mountPoint.Ok()) {
        PrintError(Context, CliText(Format(TR("wipe: %s: only a mounted partition can be wiped (%s)"),
                                           {source, mountPoint.Error().Message})));
        return ExitUsage;
    }
    if (const int taken = TakeSourceDrives(Context, "wipe", positional); taken != ExitOk) {
        return taken;
    }
    TDriveList& drives = *Context.Drives;
    if (drives.Count() == 0 || (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) >= drives.Count())) {
        PrintError(Context, CliText(TR("wipe: no drive to wipe on")));
        return ExitUsage;
    }
    TCustomDrive& drive = *drives.Items(driveIndex >= 0 ? static_cast<std::size_t>(driveIndex) : 0);
    std::vector<TCustomItem*> items;
    for (const std::string& path : positional) {
        int rootIndex = 0;
        TCustomItem* item = FindItem(Context.Program, drive, path, rootIndex);
        if (item == nullptr || rootIndex != 1 || item->Parent == nullptr) {
            PrintError(Context, CliText(Format(TR("wipe: %s is not a file or folder below Root"), {path})));
            return ExitUsage;
        }
        items.push_back(item);
    }
    if (HoldsFinds(drive.LostDir.get()) || HoldsFinds(drive.OtherLostDir.get()) ||
        HoldsFinds(drive.SearchedDir.get())) {
        std::fprintf(Context.Err, "%s\n",
                     CliText(TR("warning: this drive holds found items that were not saved; the wipe can "
                                "overwrite their data"))
                         .c_str());
    }

    std::vector<std::u16string> lines;
    const auto add = [&](const std::u16string& Line) {
        lines.push_back(Line);
        std::fprintf(Context.Out, "%s\n", CliText(Line).c_str());
    };
    add(TR("Wipe report of drive:") + u" \"" + drive.GetDisplayName() + u"\"");
    add(ToUtf16(DateText()));
    add(u"");
    add(Format(TR("( Drive partition offset: %d, Partition sectors: %d, File system: %s, Device: %s )"),
               {drive.PartOfs, drive.PartSectors, drive.GetFileSystemName(),
                drive.Device != nullptr ? drive.Device->Name : std::u16string()}));
    add(u"");
    LogMsg(Format("RecoveryCli.Wipe: %d items on %s mounted at %s",
                  {items.size(), source, PathToUtf16(mountPoint.Value())}));
    TWipeRun run(drive, mountPoint.Value(), add);
    if (drive.GetFileSystemName() == u"NTFS") {
        // ntfs-3g numbers its files by their MFT record.
        run.ExpectedInode = [](const TCustomFile& File) -> std::optional<std::uint64_t> {
            const auto* ntfs = dynamic_cast<const TNTFSFile*>(&File);
            return ntfs != nullptr && ntfs->MFTfileRef != 0 ? std::optional<std::uint64_t>(ntfs->MFTfileRef)
                                                            : std::nullopt;
        };
    }
    const TWipeOutcome outcome = run.WipeTreeItems(items);
    for (const std::u16string& line : lines) {
        const std::string text = CliText(line);
        // The report's own lines name what was not wiped (in English; a translated report is on stdout).
        if (text.rfind("Error:", 0) == 0 || text.rfind("Not wiped:", 0) == 0 ||
            text.rfind("Cannot wipe", 0) == 0) {
            std::fprintf(Context.Err, "failed: %s\n", text.c_str());
        }
    }
    int result = outcome == TWipeOutcome::Success   ? ExitOk
                 : outcome == TWipeOutcome::Aborted ? ExitCancelled
                                                    : ExitPartial;
    if (!reportFile.empty()) {
        const std::filesystem::path target(reportFile);
        TSaveDriver check(drive,
                          target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
        const Result<void> allowed = check.CheckTarget(0);
        TSaveFile file;
        const Result<void> created = allowed.Ok() ? file.Create(target) : allowed;
        if (!created.Ok()) {
            PrintError(Context, CliText(Format(TR("wipe: the report cannot be saved to %s (%s)"),
                                               {reportFile, created.Error().Message})));
            return result == ExitOk ? ExitPartial : result;
        }
        bool written = true;
        for (const std::u16string& line : lines) {
            const std::string text = CliText(line) + "\n";
            written = file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) && written;
        }
        if (!file.Close() || !written) {
            PrintError(Context, CliText(Format(TR("wipe: the report cannot be saved to %s (%s)"),
                                               {reportFile, std::string("write failed")})));
            return result == ExitOk ? ExitPartial : result;
        }
    }
    return result;
}

} // namespace recovery::cli
