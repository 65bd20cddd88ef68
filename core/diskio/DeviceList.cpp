#include "core/diskio/DeviceList.h"

#include "core/config/Translation.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

namespace recovery {

namespace {

const char* const Separator = "---------------------------------------------------------------------";

std::uint8_t DevTypeOfSystem(TSystemDriveType Type) {
    switch (Type) {
    case TSystemDriveType::Removable:
        return DevTypeRemovable;
    case TSystemDriveType::Fixed:
        return DevTypeFixed;
    case TSystemDriveType::Remote:
        return DevTypeRemote;
    case TSystemDriveType::CDRom:
        return DevTypeCDROM;
    case TSystemDriveType::RamDisk:
        return DevTypeRamDisk;
    default:
        return DevTypeUnknown;
    }
}

void FillFromInfo(TLocalDevice& Device, const TDriveInfo& Info) {
    Device.TotalSec = Info.TotalSectors;
    Device.SecPerTrack = Info.SectorsPerTrack;
    Device.TracksPerHead = Info.Cylinders;
    Device.BytesPerSec = static_cast<std::uint16_t>(Info.BytesPerSector <= 0xFFFF ? Info.BytesPerSector : 0);
    Device.Geometry = Info.Geometry;
    Device.Attr = static_cast<std::uint16_t>(Info.Flags & 1);
}

} // namespace

int TDeviceList::IndexOf(const TDevice* Device) const {
    for (std::size_t i = 0; i < Devices.size(); ++i) {
        if (Devices[i].get() == Device) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TDevice* TDeviceList::Add(std::unique_ptr<TDevice> Device) {
    Devices.push_back(std::move(Device));
    return Devices.back().get();
}

void TDeviceList::DetectDevices(IProgress* StatusDialog) {
    TProgramContext* context = TProgramContext::Current();
    LogMsg(std::string("TDeviceList.DetectDevices: entered ") + Separator);
    LogMsgTimed("TDeviceList.DetectDevices: detect devices...");
    if (context == nullptr) {
        return;
    }
    const TOptions& options = context->Options;
    if (options.LogDriveAccess && context->LDiskIO) {
        context->LDiskIO->Init();
        for (const TDiskEntry& entry : context->LDiskIO->ListDrives()) {
            if (StatusDialog != nullptr) {
                StatusDialog->SetStatusTexts(TR("Scanning drives"),
                                             Format(TR("Checking Windows drive %s"), {entry.Path}),
                                             TR("Please wait..."));
            }
            if (!entry.Readable) {
                LogMsg(Format("TDeviceList.DetectDevices: drive %d (%s) not readable: %s",
                              {entry.Number, EscapeForLog(entry.Path), EscapeForLog(entry.Error)}));
                continue;
            }
            AddLocalDevice(entry, DriverLogical);
        }
    }
    TypeCounters = {};
    Unreadable.clear();
    if (context->PDiskIO) {
        context->PDiskIO->Init();
        for (const TDiskEntry& entry : context->PDiskIO->ListDisks()) {
            if (entry.Number < 0 || entry.Number > 255 ||
                !options.PhysDriveAccess[static_cast<std::size_t>(entry.Number)]) {
                LogMsg(Format("TDeviceList.DetectDevices: disk %d (%s) skipped (PhysDriveAccess)",
                              {entry.Number, EscapeForLog(entry.Path)}));
                continue;
            }
            if (StatusDialog != nullptr) {
                StatusDialog->SetStatusTexts(TR("Scanning drives"),
                                             Format(TR("Checking BIOS drive %d"), {entry.Number}),
                                             TR("Please wait..."));
            }
            if (!entry.Readable) {
                LogMsg(Format("TDeviceList.DetectDevices: disk %d (%s) not readable: %s",
                              {entry.Number, EscapeForLog(entry.Path), EscapeForLog(entry.Error)}));
                Unreadable.push_back(entry);
                continue;
            }
            AddLocalDevice(entry, DriverPhysical);
        }
    }
    LogMsgTimed("TDeviceList.DetectDevices: done (detect devices)");
    LogMsg(std::string("TDeviceList.DetectDevices: ") + Separator);
    LogMsg("");
}

TLocalDevice* TDeviceList::AddLocalDevice(const TDiskEntry& Entry, std::uint8_t Driver) {
    TProgramContext* context = TProgramContext::Current();
    auto device = std::make_unique<TLocalDevice>();
    device->Driver = Driver;
    device->DriveNo = static_cast<std::uint32_t>(Entry.Number < 0 ? 0 : Entry.Number);
    FillFromInfo(*device, Entry.Info);
    device->NodePath = Entry.Path;
    if (Driver == DriverLogical) {
        device->InfoFlags = 0;
        device->DriveInfo = Entry.Info.PartitionInfo;
        device->DevType = DevTypeOfSystem(Entry.SystemType);
        device->DisplayPath = Entry.Mount.empty() ? Entry.Path : Entry.Mount;
        if (device->DevType == DevTypeCDROM && context != nullptr && context->LDiskIO) {
            std::span<std::uint8_t, TLDiskIO::TocSize> toc(device->TocData);
            std::span<std::uint8_t, TLDiskIO::FullTocSize> fullToc(device->FullTocData);
            context->LDiskIO->ReadTOC(Entry.Number, toc, fullToc);
        }
    } else {
        device->AutoDetectDrives = false;
        device->InfoFlags = Entry.Info.Type == DriveTypeFloppy ? 0 : InfoHasPartitionTable;
        device->DisplayPath = Entry.Path;
        const std::uint16_t type =
            Entry.Info.Type <= DriveTypeCD ? Entry.Info.Type : static_cast<std::uint16_t>(DriveTypeUnknown);
        const std::size_t counter = type == DriveTypeCD ? 4 : type;
        ++TypeCounters[counter];
        device->DevType =
            type == DriveTypeCD ? static_cast<std::uint8_t>(DevTypeCDROM) : static_cast<std::uint8_t>(type);
        device->DevNumber = TypeCounters[counter];
    }
    auto* added = static_cast<TLocalDevice*>(Add(std::move(device)));
    added->Name = GetDescription(Devices.size() - 1, true);
    added->ResetReadAhead();
    LogMsg(Format(Driver == DriverLogical
                      ? "TDeviceList.DetectDevices: Win Device detected: %s, TotalSec: %d, "
                        "BytesPerSec: %d, driver: %d, InfoFlags: %d, Attr: %d"
                      : "TDeviceList.DetectDevices: INT13/NT Device detected: %s, TotalSec: %d, "
                        "BytesPerSec: %d, driver: %d, InfoFlags: %d, Attr: %d",
                  {added->Name, added->TotalSec, added->BytesPerSec, Driver, added->InfoFlags, added->Attr}));
    return added;
}

std::u16string DeviceSizeText(std::int64_t TotalSec, std::uint32_t BytesPerSec) {
    const double size = static_cast<double>(TotalSec) * static_cast<double>(BytesPerSec);
    const double kilo = size / 1024.0;
    if (kilo < 1000.0) {
        return u"   (" + Format(u"%f KB)", {kilo});
    }
    if (kilo / 1024.0 >= 1000.0) {
        return u"   (" + Format(u"%f GB)", {kilo / 1048576.0});
    }
    return u"   (" + Format(u"%f MB)", {kilo / 1024.0});
}

std::u16string TDeviceList::GetDescription(std::size_t Index, bool WithSize) const {
    const TDevice* device = Items(Index);
    if (device == nullptr) {
        return {};
    }
    std::u16string name;
    if (const auto* local = dynamic_cast<const TLocalDevice*>(device)) {
        if (local->Driver == DriverPhysical) {
            switch (local->DevType) {
            case DevTypeFloppy:
                name = Format(TR("floppy disk #%d"), {local->DevNumber});
                break;
            case DevTypeRemovable:
                name = Format(TR("removable disk #%d"), {local->DevNumber});
                break;
            case DevTypeFixed:
                name = Format(TR("fixed disk #%d"), {local->DevNumber});
                break;
            case DevTypeCDROM:
                name = Format(TR("CD-ROM #%d"), {local->DevNumber});
                break;
            default:
                name = Format(TR("unknown disk #%d"), {local->DevNumber});
                break;
            }
        } else {
#ifdef _WIN32
            const std::string letter(
                1, static_cast<char>('A' +
                                     (local->DriveNo >= 1 && local->DriveNo <= 26 ? local->DriveNo - 1 : 0)));
            name = Format(TR("Windows drive %s:"), {letter});
#else
            // Linux drives have no letters; they are named by their first mount point, else their node.
            name = Format(TR("drive %s"), {local->DisplayPath});
#endif
        }
    } else {
        name = device->Name;
    }
    if (WithSize) {
        name += DeviceSizeText(device->TotalSec, device->BytesPerSec);
    }
    return name;
}

TDevice* TDeviceList::FindEqual(const TDevice& Device) const {
    const auto* wanted = dynamic_cast<const TLocalDevice*>(&Device);
    for (const std::unique_ptr<TDevice>& listed : Devices) {
        if (std::string_view(listed->ClassName()) != Device.ClassName() ||
            listed->DevType != Device.DevType || listed->TotalSec != Device.TotalSec ||
            listed->SecPerTrack != Device.SecPerTrack || listed->TracksPerHead != Device.TracksPerHead ||
            listed->BytesPerSec != Device.BytesPerSec) {
            continue;
        }
        const auto* local = dynamic_cast<const TLocalDevice*>(listed.get());
        if (local == nullptr || wanted == nullptr) {
            return listed.get();
        }
        if (local->Driver != wanted->Driver) {
            continue;
        }
        if (local->Driver == DriverLogical &&
            (local->DriveInfo.StartingOffset != wanted->DriveInfo.StartingOffset ||
             local->DriveInfo.PartitionLength != wanted->DriveInfo.PartitionLength)) {
            continue;
        }
        if (local->Geometry.MediaType != wanted->Geometry.MediaType) {
            continue;
        }
        return listed.get();
    }
    return nullptr;
}

TLocalDevice* TDeviceList::FirstLogical() const {
    return NextLogical(nullptr);
}

TLocalDevice* TDeviceList::NextLogical(const TDevice* Device) const {
    bool passed = Device == nullptr;
    for (const std::unique_ptr<TDevice>& listed : Devices) {
        if (!passed) {
            passed = listed.get() == Device;
            continue;
        }
        auto* local = dynamic_cast<TLocalDevice*>(listed.get());
        if (local != nullptr && local->Driver == DriverLogical) {
            return local;
        }
    }
    return nullptr;
}

} // namespace recovery
