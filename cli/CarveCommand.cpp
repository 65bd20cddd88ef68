// recovery-cli carve: the raw signature scan of a sector range of SOURCE (all of it by default). The
#include "core/startup/NativeText.h"
// found files are saved to DIR/<type folder>/<name> with --to, else listed as JSON lines like ls
// --json. --types limits the signatures to some types; --spec-sizes keeps the sizes of the scan instead
// of the ends the formats tell; the raw drive joins the drive list, so --save-session keeps the finds.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "cli/Json.h"
#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/SectorScan.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DriveList.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/raw/FileSigDataBase.h"
#include "core/raw/ProgramSignatures.h"
#include "core/raw/RawAnalyser.h"
#include "core/raw/RawFile.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace recovery::cli {

namespace {

// The signature types a --types name asks for: an Office type is found as the container the raw scan
// types it from (DOCX, XLSX, PPTX inside ZIP; DOC, XLS, PPT and the others inside MOF).
std::set<std::string> SignatureTypesFor(const std::string& List) {
    static const std::set<std::string> zipTypes = {"DOCX", "XLSX", "PPTX"};
    static const std::set<std::string> compoundTypes = {"DOC", "XLS", "PPT", "PPF", "P65", "UFO",
                                                        "WDB", "WPS", "VSD", "SDA", "SDW", "VOR"};
    std::set<std::string> types;
    std::size_t start = 0;
    while (start <= List.size()) {
        const std::size_t comma = List.find(',', start);
        std::string name = List.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!name.empty()) {
            types.insert(zipTypes.count(name) != 0 ? "ZIP" : (compoundTypes.count(name) != 0 ? "MOF" : name));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return types;
}

void PrintFound(TCliContext& Context, std::size_t DriveIndex, TCustomDirectory& Root) {
    if (!Root.Children) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& folder : *Root.Children) {
        auto* directory = dynamic_cast<TCustomDirectory*>(folder.get());
        if (directory == nullptr || !directory->Children) {
            continue;
        }
        for (const std::unique_ptr<TCustomItem>& child : *directory->Children) {
            const auto* file = dynamic_cast<const TRawFile*>(child.get());
            if (file == nullptr) {
                continue;
            }
            TJsonObject object;
            object.Add("drive", static_cast<std::int64_t>(DriveIndex))
                .Add("path", "Root/" + ToUtf8(directory->GetName()) + "/" + ToUtf8(file->GetName()))
                .Add("type", "file")
                .Add("size", file->Size)
                .Add("deleted", false)
                .Add("lost", (file->ItemFlags & ItemLost) != 0)
                .Add("condition", ConditionWord(file->Condition))
                .Add("first_cluster", static_cast<std::int64_t>(0))
                .Add("start_sector", file->StartSector)
                .Add("file_type", file->TypeText);
            object.AddNull("modified");
            WriteText(Context.Out, object.Str() + "\n");
        }
    }
}

} // namespace

int RunCarve(TCliContext& Context, const std::vector<std::string>& Args) {
    std::vector<std::string> positional;
    std::string to;
    std::string types;
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool haveLast = false;
    bool specSizes = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--to" && i + 1 < Args.size()) {
            to = Args[++i];
        } else if (arg == "--types" && i + 1 < Args.size()) {
            types = Args[++i];
        } else if ((arg == "--first" || arg == "--last") && i + 1 < Args.size()) {
            std::int64_t value = 0;
            if (!ParseSector(Args[++i], value)) {
                PrintError(Context,
                           CliText(Format(TR("carve: %s takes a sector number, not '%s'"), {arg, Args[i]})));
                return ExitUsage;
            }
            if (arg == "--first") {
                first = value;
            } else {
                last = value;
                haveLast = true;
            }
        } else if (arg == "--spec-sizes") {
            specSizes = true;
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("carve: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1 || !Context.Globals.Session.empty()) {
        PrintError(Context, CliText(TR("carve: needs exactly one SOURCE (and no --session)")));
        return ExitUsage;
    }
    std::string error;
    TDevice* device = OpenSource(Context, positional.front(), error);
    if (device == nullptr) {
        PrintError(Context, CliText(Format(TR("carve: cannot open %s: %s"), {positional.front(), error})));
        return ExitNoSource;
    }
    if (device->TotalSec <= 0 || device->BytesPerSec == 0) {
        PrintError(Context, CliText(Format(TR("carve: %s holds no sectors"), {positional.front()})));
        return ExitNoSource;
    }
    if (!haveLast) {
        last = device->TotalSec - 1;
    }
    if (first > last || first >= device->TotalSec) {
        PrintError(Context,
                   CliText(Format(TR("carve: the range %d-%d lies outside the %d sectors of the source"),
                                  {first, last, device->TotalSec})));
        return ExitUsage;
    }

    TFileSigDataBase base;
    const std::filesystem::path basePath = SignatureDataBasePath(Context.Program);
    LogMsgTimed(Format("Loading file signature database %s...", {PathToUtf16(basePath)}));
    if (base.Load(basePath, Context.Program.Interaction) != TFileSigLoadStatus::Loaded) {
        return ExitNoSource;
    }
    if (!types.empty()) {
        const std::set<std::string> wanted = SignatureTypesFor(types);
        base.Retain([&](const TFileSig& Sig) { return wanted.count(Sig.Extension) != 0; });
    }
    LogMsg("Sorting file signature database...");
    base.BuildIndex();

    TRawAnalyser analyser(base, Context.Drives);
    analyser.SpecSizes = specSizes;
    // MP3 and MPG finds come from the MPEG detectors as well: naming them switches those on.
    if (!types.empty()) {
        const std::set<std::string> wanted = SignatureTypesFor(types);
        analyser.ForceMPEGAudio = wanted.count("MP3") != 0;
        analyser.ForceMPEGVideo = wanted.count("MPG") != 0;
    }
    analyser.AnalyseSecStart(*device);
    TSectorScanSettings settings;
    settings.FirstSector = first;
    settings.LastSector = last;
    settings.Progress = Context.Program.Progress;
    IProgress* progress = Context.Program.Progress;
    if (progress != nullptr) {
        progress->StartStatus(TR("Find logical drives - Please wait..."), u"", true, true, true);
        progress->SetTotal(last - first + 1);
        progress->SetUpdateInterval(500);
        progress->Show();
        settings.StatusTexts = [&](std::int64_t Sector) {
            progress->SetStatusTexts(TR("Find logical drives - Please wait..."),
                                     Format(TR("Physical sector %d of %d"), {Sector, last}), u"",
                                     Format(TR("Files found: %d"), {analyser.FilesFound()}));
        };
    }
    const TSectorScanResult scanned =
        ScanSectors(*device, settings, [&](std::int64_t Sector, std::span<const std::uint8_t> Data) {
            analyser.AnalyseSec(*device, Sector, Data);
        });
    if (progress != nullptr) {
        progress->Hide();
    }
    const std::size_t before = Context.Drives->Count();
    analyser.AnalyseSecStop(true);
    const bool cancelled = scanned.End == TSectorScanEnd::Cancelled;
    LogMsg(Format("RecoveryCli.Carve: %d sectors scanned, %d files found",
                  {scanned.SectorsScanned, analyser.FilesFound()}));
    if (Context.Drives->Count() == before) {
        WriteText(Context.Out, CliText(TR("carve: no files found")) + "\n");
        return cancelled ? ExitCancelled : (scanned.End == TSectorScanEnd::ReadFailed ? ExitPartial : ExitOk);
    }
    const std::size_t driveIndex = Context.Drives->Count() - 1;
    TCustomDrive& drive = *Context.Drives->Items(driveIndex);
    if (to.empty()) {
        PrintFound(Context, driveIndex, *drive.RootDir);
        return cancelled ? ExitCancelled : (scanned.End == TSectorScanEnd::ReadFailed ? ExitPartial : ExitOk);
    }

    const std::filesystem::path target(to);
    TSaveDriver driver(drive, target);
    driver.ReplaceExisting = Context.Globals.Overwrite;
    const std::int64_t needed = TSaveDriver::TotalSize(*drive.RootDir, false);
    const Result<void> checked = driver.CheckTarget(needed);
    if (!checked.Ok()) {
        PrintError(Context, "carve: " + checked.Error().Message);
        return ExitUsage;
    }
    driver.Start(needed);
    driver.SaveChildren(*drive.RootDir, target, false);
    driver.Finish();
    const TSaveReport& report = driver.Report;
    for (const TSaveProblem& problem : report.Failed) {
        WriteText(Context.Err,
                  Format("failed: %s: %s\n", {PathToUtf8(problem.Path), CliText(problem.Reason)}));
    }
    for (const TSaveProblem& problem : report.Damaged) {
        WriteText(Context.Err, Format("damaged: %s: %d unreadable sectors\n",
                                      {PathToUtf8(problem.Path), problem.UnreadableSectors}));
    }
    WriteText(Context.Out,
              CliText(Format(report.FilesSaved == 1 ? TR("%d file saved, %d failed, %d damaged")
                                                    : TR("%d files saved, %d failed, %d damaged"),
                             {static_cast<long long>(report.FilesSaved),
                              static_cast<long long>(report.Failed.size()),
                              static_cast<long long>(report.Damaged.size())})) +
                  "\n");
    if (cancelled || report.Cancelled) {
        return ExitCancelled;
    }
    const bool partial =
        !report.Failed.empty() || !report.Damaged.empty() || scanned.End == TSectorScanEnd::ReadFailed;
    return partial ? ExitPartial : ExitOk;
}

} // namespace recovery::cli
