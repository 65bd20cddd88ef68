// recovery-cli report: the main window's file list report of one folder (by default Root) of a drive,
// or of each drive: its own items, with -r every folder below it. On stdout, or with --out in a new
// UTF-8 file that is refused on the disk being recovered.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ItemPaths.h"
#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/FileListReport.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <charconv>

namespace recovery::cli {

int RunReport(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    long long driveIndex = -1;
    bool recursive = false;
    std::string outFile;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "-r") {
            recursive = true;
        } else if (arg == "--out" && i + 1 < Args.size()) {
            outFile = Args[++i];
        } else if (arg == "--drive" && i + 1 < Args.size()) {
            const std::string& value = Args[++i];
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), driveIndex);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || driveIndex < 0) {
                PrintError(Context,
                           CliText(Format(TR("report: --drive takes a drive index, not '%s'"), {value})));
                return ExitUsage;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("report: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (const int taken = TakeSourceDrives(Context, "report", positional); taken != ExitOk) {
        return taken;
    }
    if (positional.size() > 1) {
        PrintError(Context, CliText(TR("report: takes at most one PATH")));
        return ExitUsage;
    }
    const std::string path = positional.empty() ? std::string("Root") : positional.front();
    TDriveList& drives = *Context.Drives;
    if (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) >= drives.Count()) {
        PrintError(Context, CliText(Format(TR("report: there is no drive %d"), {driveIndex})));
        return ExitUsage;
    }
    // Every folder first: nothing is written when one of them does not exist.
    std::vector<std::pair<TCustomDrive*, TCustomDirectory*>> folders;
    std::vector<int> rootIndexes;
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (driveIndex >= 0 && d != static_cast<std::size_t>(driveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        int rootIndex = 0;
        auto* folder = dynamic_cast<TCustomDirectory*>(FindItem(Context.Program, drive, path, rootIndex));
        if (folder != nullptr) {
            folders.emplace_back(&drive, folder);
            rootIndexes.push_back(rootIndex);
        }
    }
    if (folders.empty()) {
        PrintError(Context, CliText(Format(TR("report: no such folder: %s"), {path})));
        return ExitUsage;
    }

    TSaveFile file;
    if (!outFile.empty()) {
        const std::filesystem::path target = PathFromUtf8(outFile);
        for (const auto& [drive, folder] : folders) {
            TSaveDriver check(*drive,
                              target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
            if (const Result<void> allowed = check.CheckTarget(0); !allowed.Ok()) {
                PrintError(Context, CliText(Format(TR("report: the report cannot be saved to %s (%s)"),
                                                   {outFile, allowed.Error().Message})));
                return ExitUsage;
            }
        }
        if (const Result<void> created = file.Create(target); !created.Ok()) {
            PrintError(Context, CliText(Format(TR("report: the report cannot be saved to %s (%s)"),
                                               {outFile, created.Error().Message})));
            return ExitUsage;
        }
    }
    bool written = true;
    TFileListReport report;
    const TLocalTime now = Context.Program.Clock.Now();
    report.Now = Format(u"%.2d.%.2d.%.4d  %.2d.%.2d", {now.Day, now.Month, now.Year, now.Hour, now.Minute});
    report.Write = [&](const std::u16string& Line) {
        const std::string text = CliText(Line) + "\n";
        if (file.IsOpen()) {
            written = file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) && written;
        } else {
            std::fwrite(text.data(), 1, text.size(), Context.Out);
        }
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        report.Run(*folders[i].first, *folders[i].second, rootIndexes[i] == 2, recursive);
    }
    if (file.IsOpen() && (!file.Close() || !written)) {
        PrintError(Context, CliText(Format(TR("report: the report cannot be saved to %s (%s)"),
                                           {outFile, std::string("write failed")})));
        return ExitPartial;
    }
    return ExitOk;
}

} // namespace recovery::cli
