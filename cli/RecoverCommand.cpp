// recovery-cli recover: saves the roots of every drive (or of --drive N), or the items PATH names, to
// DIR/<drive index>/<root name>/<item path>, the "Deleted" root with its deleted files only. Each file
// that failed or came back damaged is named on stderr, and makes the exit code 2; a file saved in another
// form (an encrypted file as its raw export) is named there too, without changing the exit code.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "cli/ItemPaths.h"
#include "cli/LostSearch.h"
#include "cli/TerminalProgress.h"
#include "core/config/Translation.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <set>

namespace recovery::cli {

namespace {

bool ParseIndex(const std::string& Value, long long& Out) {
    const auto parsed = std::from_chars(Value.data(), Value.data() + Value.size(), Out);
    return parsed.ec == std::errc() && parsed.ptr == Value.data() + Value.size() && Out >= 0;
}

bool NonEmptyFolder(const std::filesystem::path& Folder) {
    std::error_code error;
    return std::filesystem::is_directory(Folder, error) &&
           std::filesystem::directory_iterator(Folder, error) != std::filesystem::directory_iterator();
}

// One job of the run: an item of a drive and the folder it is saved into.
struct TJob {
    std::size_t DriveIndex = 0;
    int RootIndex = 0;
    TCustomItem* Item = nullptr;
    std::filesystem::path Folder; // DIR/<index>/<root>/<parent path>
    std::filesystem::path RootFolder;
};

} // namespace

int RunRecover(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    std::string to;
    long long driveIndex = -1;
    long long fatNo = -1;
    bool lost = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--lost") {
            lost = true;
        } else if (arg == "--to") {
            if (i + 1 >= Args.size() || Args[i + 1].empty() || Args[i + 1][0] == '-') {
                PrintError(Context, CliText(TR("recover: --to needs a folder")));
                return ExitUsage;
            }
            to = Args[++i];
        } else if (arg == "--drive" && i + 1 < Args.size()) {
            if (!ParseIndex(Args[++i], driveIndex)) {
                PrintError(Context,
                           CliText(Format(TR("recover: --drive takes a drive index, not '%s'"), {Args[i]})));
                return ExitUsage;
            }
        } else if (arg == "--fat" && i + 1 < Args.size()) {
            if (!ParseIndex(Args[++i], fatNo) || fatNo > 255) {
                PrintError(Context, CliText(Format(
                                        TR("recover: --fat takes a FAT copy number, not '%s': 0 "
                                           "(consecutive clusters) or 1 to the drive's count of FAT copies"),
                                        {Args[i]})));
                return ExitUsage;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("recover: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (to.empty()) {
        PrintError(Context, CliText(TR("recover: needs --to DIR")));
        return ExitUsage;
    }
    if (const int taken = TakeSourceDrives(Context, "recover", positional); taken != ExitOk) {
        return taken;
    }
    TDriveList& drives = *Context.Drives;
    if (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) >= drives.Count()) {
        PrintError(Context, CliText(Format(TR("recover: there is no drive %d"), {driveIndex})));
        return ExitUsage;
    }
    if (lost) {
        TLostSearchOptions search;
        search.DriveIndex = driveIndex;
        if (const int searched = RunLostSearch(Context, "recover", search); searched != ExitOk) {
            return searched;
        }
    }
    const std::filesystem::path target = PathFromUtf8(to);

    // Every job and every check first: nothing is written when one of them is refused.
    std::vector<TJob> jobs;
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (driveIndex >= 0 && d != static_cast<std::size_t>(driveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        if (auto* fat = dynamic_cast<TFATdrive*>(&drive); fat != nullptr && fatNo >= 0) {
            if (fatNo > fat->BPB.NumFATs) {
                PrintError(
                    Context,
                    CliText(Format(TR("recover: --fat %d: drive %d has FAT copies 1 to %d (0 = consecutive "
                                      "clusters)"),
                                   {fatNo, static_cast<long long>(d), fat->BPB.NumFATs})));
                return ExitUsage;
            }
            if (fatNo > 0) {
                fat->FATInUse = static_cast<std::uint8_t>(fatNo);
            }
        }
        const std::filesystem::path driveFolder = target / std::to_string(d);
        if (positional.empty()) {
            for (int r = 1; r <= TCustomDrive::RootCount; ++r) {
                if (drive.Root(r) != nullptr) {
                    jobs.push_back(
                        {d, r, drive.Root(r), driveFolder / RootName(r), driveFolder / RootName(r)});
                }
            }
            continue;
        }
        for (const std::string& path : positional) {
            int rootIndex = 0;
            TCustomItem* item = FindItem(Context.Program, drive, path, rootIndex);
            if (item == nullptr) {
                if (driveIndex >= 0 || drives.Count() == 1) {
                    PrintError(Context, CliText(Format(TR("recover: no such path: %s"), {path})));
                    return ExitUsage;
                }
                continue;
            }
            std::filesystem::path folder = driveFolder / RootName(rootIndex);
            const std::string itemPath = ItemPath(*item, rootIndex);
            std::vector<std::string> parts;
            std::size_t start = itemPath.find('/');
            while (start != std::string::npos) {
                const std::size_t next = itemPath.find('/', start + 1);
                parts.push_back(itemPath.substr(start + 1, next == std::string::npos ? std::string::npos
                                                                                     : next - start - 1));
                start = next;
            }
            if (!parts.empty()) {
                parts.pop_back(); // the item's own name
            }
            for (const std::string& part : parts) {
                folder /= PathFromUtf8(SafeLeafName(ToUtf16(part), false));
            }
            jobs.push_back({d, rootIndex, item, folder, driveFolder / RootName(rootIndex)});
        }
    }
    if (jobs.empty() && !positional.empty()) {
        PrintError(Context, CliText(Format(TR("recover: no such path: %s"), {positional.front()})));
        return ExitUsage;
    }
    for (const TJob& job : jobs) {
        if (!Context.Globals.Overwrite && NonEmptyFolder(job.RootFolder)) {
            PrintError(Context, CliText(Format(TR("recover: %s is not empty (use --overwrite)"),
                                               {PathToUtf8(job.RootFolder)})));
            return ExitUsage;
        }
    }

    // The target must be a folder that can be made and written: its reason otherwise, before any check
    // of free space that would name the wrong cause.
    {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(target, error);
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
            PrintError(Context, CliText(Format(TR("recover: --to %s is not a folder"), {to})));
            return ExitUsage;
        }
        std::set<std::size_t> driveFolders;
        for (const TJob& job : jobs) {
            driveFolders.insert(job.DriveIndex);
        }
        for (const std::size_t d : driveFolders) {
            const std::filesystem::path folder = target / std::to_string(d);
            std::filesystem::create_directories(folder, error);
            if (error || !std::filesystem::is_directory(folder)) {
                PrintError(Context,
                           CliText(Format(TR("recover: cannot create the folder %s: %s"),
                                          {PathToUtf8(folder), error ? error.message() : std::string()})));
                return ExitUsage;
            }
        }
    }

    // The bytes each drive's jobs save: the free-space check and the progress total.
    std::map<std::size_t, std::int64_t> needed;
    for (const TJob& job : jobs) {
        SetWalkForRoot(Context.Program, job.RootIndex);
        if (auto* directory = dynamic_cast<TCustomDirectory*>(job.Item)) {
            needed[job.DriveIndex] += TSaveDriver::TotalSize(*directory, job.RootIndex == 2);
        } else if (const auto* file = dynamic_cast<const TCustomFile*>(job.Item)) {
            needed[job.DriveIndex] += std::max<std::int64_t>(file->Size, 0);
        }
    }

    TSaveReport total;
    const auto addUp = [&total](const TSaveReport& Report) {
        total.FilesSaved += Report.FilesSaved;
        total.Failed.insert(total.Failed.end(), Report.Failed.begin(), Report.Failed.end());
        total.Damaged.insert(total.Damaged.end(), Report.Damaged.begin(), Report.Damaged.end());
        total.Notes.insert(total.Notes.end(), Report.Notes.begin(), Report.Notes.end());
        total.Cancelled = total.Cancelled || Report.Cancelled;
    };
    std::int64_t lastDrive = -1;
    std::unique_ptr<TSaveDriver> driver;
    for (const TJob& job : jobs) {
        TCustomDrive& drive = *drives.Items(job.DriveIndex);
        if (static_cast<std::int64_t>(job.DriveIndex) != lastDrive) {
            if (driver) {
                driver->Finish();
                addUp(driver->Report);
            }
            driver = std::make_unique<TSaveDriver>(drive, target);
            driver->State.ForcedFATNo = fatNo >= 0 ? static_cast<int>(fatNo) : -1;
            driver->ReplaceExisting = Context.Globals.Overwrite;
            lastDrive = static_cast<std::int64_t>(job.DriveIndex);
            const Result<void> checked = driver->CheckTarget(needed[job.DriveIndex]);
            if (!checked.Ok()) {
                PrintError(Context, "recover: " + checked.Error().Message);
                return ExitUsage;
            }
            driver->Start(needed[job.DriveIndex]);
        }
        const bool deletedOnly = job.RootIndex == 2;
        SetWalkForRoot(Context.Program, job.RootIndex);
        const std::int64_t filesBefore = driver->Report.FilesSaved;
        const std::size_t failedBefore = driver->Report.Failed.size();
        bool goOn = true;
        if (auto* directory = dynamic_cast<TCustomDirectory*>(job.Item)) {
            std::filesystem::path folder = job.Folder;
            if (directory->Parent != nullptr) {
                folder /= PathFromUtf8(SafeLeafName(directory->GetName(), false));
            }
            goOn = driver->SaveChildren(*directory, folder, deletedOnly);
        } else if (auto* file = dynamic_cast<TCustomFile*>(job.Item)) {
            goOn = driver->SaveFile(*file, job.Folder) != 0;
        }
        const std::int64_t saved = driver->Report.FilesSaved - filesBefore;
        const std::size_t failed = driver->Report.Failed.size() - failedBefore;
        if (saved > 0 || failed > 0) {
            // The progress line on a terminal gives way to the summary, and is drawn again below it.
            if (Context.Err == stderr && TTerminalProgress::StderrIsTerminal()) {
                std::fputs("\r\033[K", Context.Err);
                std::fflush(Context.Err);
            }
            WriteText(Context.Out,
                      CliText(Format(saved == 1 ? TR("drive %d %s: %d file saved, %d failed -> %s")
                                                : TR("drive %d %s: %d files saved, %d failed -> %s"),
                                     {static_cast<long long>(job.DriveIndex),
                                      ItemPath(*job.Item, job.RootIndex), static_cast<long long>(saved),
                                      static_cast<long long>(failed), PathToUtf8(job.RootFolder)})) +
                          "\n");
        }
        if (!goOn || driver->Report.Cancelled) {
            break;
        }
    }
    if (driver) {
        driver->Finish();
        addUp(driver->Report);
    }
    for (const TSaveProblem& problem : total.Failed) {
        WriteText(Context.Err,
                  Format("failed: %s: %s\n", {PathToUtf8(problem.Path), CliText(problem.Reason)}));
    }
    for (const TSaveProblem& problem : total.Damaged) {
        WriteText(Context.Err, Format("damaged: %s: %d unreadable sectors\n",
                                      {PathToUtf8(problem.Path), problem.UnreadableSectors}));
    }
    // Files saved in another form (an encrypted file as its raw export): saved, so not a failure.
    for (const TSaveNote& note : total.Notes) {
        WriteText(Context.Err,
                  Format("%s: %s: %s\n", {note.Kind, PathToUtf8(note.Path), CliText(note.Text)}));
    }
    WriteText(Context.Out, CliText(Format(total.FilesSaved == 1 ? TR("%d file saved, %d failed, %d damaged")
                                                                : TR("%d files saved, %d failed, %d damaged"),
                                          {static_cast<long long>(total.FilesSaved),
                                           static_cast<long long>(total.Failed.size()),
                                           static_cast<long long>(total.Damaged.size())})) +
                               "\n");
    LogMsg(Format("RecoveryCli.Recover: %d files saved, %u failed, %u damaged",
                  {total.FilesSaved, total.Failed.size(), total.Damaged.size()}));
    if (total.Cancelled) {
        return ExitCancelled;
    }
    return total.Failed.empty() && total.Damaged.empty() ? ExitOk : ExitPartial;
}

} // namespace recovery::cli
