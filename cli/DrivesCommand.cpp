// recovery-cli drives: the FAT, exFAT and NTFS volumes of a disk, a partition or an image (or of a loaded
// session), with file system, position, size and flags, as a table or as JSON.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "cli/Json.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/DeviceList.h"
#include "core/model/DriveList.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery::cli {

namespace {

// A CD's file-system name has a line per fact ("CD\r2 session(s)\r..."): the table shows them on one line.
std::string OneLine(const std::string& Text) {
    std::string line;
    for (const char c : Text) {
        if (c == '\r' || c == '\n') {
            line += ", ";
        } else {
            line += c;
        }
    }
    return line;
}

std::string FlagsJson(std::uint32_t Flags) {
    std::string json = "[";
    for (const std::string& word : DriveFlagWords(Flags)) {
        json += (json.size() > 1 ? "," : "") + JsonString(word);
    }
    return json + "]";
}

std::string FlagsText(std::uint32_t Flags) {
    std::string text;
    for (const std::string& word : DriveFlagWords(Flags)) {
        text += (text.empty() ? "" : ",") + word;
    }
    return text;
}

} // namespace

int RunDrives(TCliContext& Context, const std::vector<std::string>& Args) {
    bool json = false;
    std::vector<std::string> sources;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--json") {
            json = true;
        } else if (!Args[i].empty() && Args[i][0] == '-') {
            PrintError(Context, CliText(Format(TR("drives: unknown option '%s'"), {Args[i]})));
            return ExitUsage;
        } else {
            sources.push_back(Args[i]);
        }
    }
    const bool fromSession = !Context.Globals.Session.empty();
    if (sources.size() > 1 || (sources.empty() && !fromSession)) {
        PrintError(Context, CliText(TR("drives: needs one SOURCE (or --session FILE)")));
        return ExitUsage;
    }
    if (!sources.empty() && fromSession) {
        PrintError(Context, CliText(TR("drives: SOURCE and --session exclude each other")));
        return ExitUsage;
    }
    if (!sources.empty()) {
        std::string error;
        TDevice* device = OpenSource(Context, sources.front(), error);
        if (device == nullptr) {
            PrintError(Context, error);
            return ExitNoSource;
        }
        Context.Drives->DetectDrives(*device);
        Context.Drives->dump();
    }

    if (Context.Drives->Count() == 0) {
        SayNothingRecognised(Context, "drives");
    }
    PrintDriveTable(Context, json);
    LogMsg(Format("RecoveryCli.Drives: %u drives listed", {Context.Drives->Count()}));
    return ExitOk;
}

void SayNothingRecognised(TCliContext& Context, const char* Command) {
    PrintError(Context,
               CliText(Format(TR("%s: no FAT, exFAT or NTFS volume was recognised; a lost or reformatted "
                                 "partition may still be found with 'recovery-cli scan SOURCE --quick' "
                                 "or 'recovery-cli scan SOURCE --full'"),
                              {Command})));
}

void PrintDriveTable(TCliContext& Context, bool json) {
    const TDriveList& drives = *Context.Drives;
    if (json) {
        WriteText(Context.Out, "[");
    } else {
        WriteText(Context.Out,
                  Format("%5s  %-20s %-6s %12s %12s  %-16s %s\n",
                         {"INDEX", "NAME", "FS", "PART_OFS", "PART_SECTORS", "FLAGS", "DEVICE"}));
    }
    for (std::size_t i = 0; i < drives.Count(); ++i) {
        const TCustomDrive& drive = *drives.Items(i);
        const std::string name = ToUtf8(drive.Name);
        const std::string fs = ToUtf8(drive.GetFileSystemName());
        const std::string path = drive.Device != nullptr ? DevicePath(*drive.Device) : std::string();
        const std::string deviceName = drive.Device != nullptr ? ToUtf8(drive.Device->Name) : std::string();
        if (json) {
            TJsonObject object;
            object.Add("index", static_cast<std::int64_t>(i))
                .Add("name", name)
                .Add("fs", fs)
                .Add("part_ofs", drive.PartOfs)
                .Add("part_sectors", drive.PartSectors)
                .AddRaw("flags", FlagsJson(drive.DriveFlags))
                .Add("device", path)
                .Add("device_name", deviceName)
                .Add("part_type", drive.PartType)
                .Add("part_name", ToUtf8(drive.PartName));
            WriteText(Context.Out, i == 0 ? "\n" : ",\n");
            WriteText(Context.Out, object.Str());
        } else {
            WriteText(Context.Out,
                      Format("%5d  %-20s %-6s %12d %12d  %-16s %s\n",
                             {static_cast<long long>(i), EscapeForLog(name), OneLine(fs), drive.PartOfs,
                              drive.PartSectors, FlagsText(drive.DriveFlags), EscapeForLog(path)}));
        }
    }
    if (json) {
        WriteText(Context.Out, drives.Count() == 0 ? "]\n" : "\n]\n");
    }
}

} // namespace recovery::cli
