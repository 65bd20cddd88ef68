// recovery-cli devices: the machine's disks, partitions and CD/DVD drives as the two back-ends see
// them, readable or not (with the reason), as a table or as JSON.
#include "cli/CliApp.h"
#include "cli/ConsoleText.h"
#include "cli/Json.h"
#include "core/config/Translation.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery::cli {

namespace {

const char* TypeWord(std::uint16_t Type) {
    switch (Type) {
    case DriveTypeFloppy:
        return "floppy";
    case DriveTypeRemovable:
        return "removable";
    case DriveTypeFixed:
        return "fixed";
    case DriveTypeCD:
        return "cd";
    default:
        return "unknown";
    }
}

struct TListedDevice {
    const char* Driver;
    TDiskEntry Entry;
};

std::int64_t SizeInBytes(const TDiskEntry& Entry) {
    const auto bytesPerSector = static_cast<std::int64_t>(Entry.Info.BytesPerSector);
    if (bytesPerSector == 0 || Entry.Info.TotalSectors > INT64_MAX / bytesPerSector) {
        return 0;
    }
    return Entry.Info.TotalSectors * bytesPerSector;
}

std::string HumanSize(std::int64_t Bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(Bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    return unit == 0 ? Format("%d B", {Bytes}) : Format("%.1f %s", {value, units[unit]});
}

std::string JsonLine(const TListedDevice& Device) {
    const TDiskEntry& e = Device.Entry;
    TJsonObject object;
    object.Add("driver", Device.Driver)
        .Add("number", static_cast<std::int64_t>(e.Number))
        .Add("path", e.Path)
        .Add("mount", e.Mount)
        .Add("type", TypeWord(e.Info.Type))
        .Add("total_sectors", e.Info.TotalSectors)
        .Add("bytes_per_sector", static_cast<std::int64_t>(e.Info.BytesPerSector))
        .Add("size", SizeInBytes(e))
        .Add("removable", (e.Info.Flags & DriveFlagRemovableMedium) != 0)
        .Add("readable", e.Readable)
        .Add("error", e.Error);
    return object.Str();
}

} // namespace

int RunDevices(TCliContext& Context, const std::vector<std::string>& Args) {
    bool json = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--json") {
            json = true;
        } else {
            PrintError(Context, CliText(Format(TR("devices: unexpected argument '%s'"), {Args[i]})));
            return ExitUsage;
        }
    }
    TProgramContext& program = Context.Program;
    std::vector<TListedDevice> devices;
    if (program.PDiskIO) {
        program.PDiskIO->Init();
        for (TDiskEntry& entry : program.PDiskIO->ListDisks()) {
            devices.push_back({"physical", std::move(entry)});
        }
    }
    if (program.LDiskIO) {
        program.LDiskIO->Init();
        for (TDiskEntry& entry : program.LDiskIO->ListDrives()) {
            devices.push_back({"logical", std::move(entry)});
        }
    }
    LogMsg(Format("RecoveryCli.Devices: %d devices listed", {static_cast<long long>(devices.size())}));

    if (json) {
        WriteText(Context.Out, "[");
        for (std::size_t i = 0; i < devices.size(); ++i) {
            WriteText(Context.Out, i == 0 ? "\n" : ",\n");
            WriteText(Context.Out, JsonLine(devices[i]));
        }
        WriteText(Context.Out, devices.empty() ? "]\n" : "\n]\n");
    } else {
        WriteText(Context.Out, Format("%-9s %6s  %-18s %-9s %12s  %-9s %s\n",
                                      {"DRIVER", "NUMBER", "PATH", "TYPE", "SIZE", "READABLE", "MOUNT"}));
        for (const TListedDevice& device : devices) {
            const TDiskEntry& e = device.Entry;
            WriteText(Context.Out, Format("%-9s %6d  %-18s %-9s %12s  %-9s %s\n",
                                          {device.Driver, e.Number, e.Path, TypeWord(e.Info.Type),
                                           HumanSize(SizeInBytes(e)), e.Readable ? "yes" : "no", e.Mount}));
        }
    }
    // One line for what cannot be read: the reason of the first such device stands for all of them.
    std::size_t unreadable = 0;
    const TDiskEntry* first = nullptr;
    for (const TListedDevice& device : devices) {
        if (!device.Entry.Readable) {
            ++unreadable;
            first = first != nullptr ? first : &device.Entry;
        }
    }
    if (unreadable > 0 && !json) {
        WriteText(Context.Err,
                  Format("recovery-cli: " + CliText(TR("%d of %d devices cannot be read (%s: %s)")) + "\n",
                         {static_cast<long long>(unreadable), static_cast<long long>(devices.size()),
                          first->Path, first->Error}));
    }
    return ExitOk;
}

} // namespace recovery::cli
