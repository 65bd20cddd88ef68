#include "core/model/CustomDrive.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <cmath>

namespace recovery {

const char* RootName(int Index) {
    static const char* const names[] = {"Root", "Deleted", "Lost", "Other Lost", "Searched"};
    return Index >= 1 && Index <= TCustomDrive::RootCount ? names[Index - 1] : "";
}

TCustomDrive::~TCustomDrive() = default;

std::u16string TCustomDrive::GetDisplayName() const {
    return Name.empty() ? TR("NONAME") : Name;
}

bool TCustomDrive::ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                           std::int64_t Sector) {
    if ((DriveFlags & DriveUnusable) != 0 || Device == nullptr || Sector < 0 || PartOfs < 0 ||
        Sector > INT64_MAX - PartOfs) {
        return false;
    }
    return Device->ReadSec(Count, Buffer, ShowErrors, PartOfs + Sector);
}

std::vector<TColumnInfo> TCustomDrive::SetupColumns() const {
    using K = TColumnInfo::TKind;
    return {
        {TR("Name"), 150, K::Text, true},
        {TR("Size"), 60, K::Number, true},
        {TR("Date modified"), 100, K::DateTime, false},
        {TR("Cluster"), 60, K::Number, true},
        {TR("Condition"), 60, K::Text, false},
        {TR("Type"), 100, K::Text, false},
        {TR("Date last accessed"), 100, K::DateTime, false},
        {TR("Date created"), 100, K::DateTime, false},
        {TR("Location"), 400, K::Text, false},
    };
}

std::u16string TCustomDrive::GetInfoHeader() const {
    return Format(u"%-20.20s  %10.10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                  {TR("Name"), TR("Size"), TR("Date modified"), TR("Cluster"), TR("Condition"), TR("Type"),
                   TR("Date last accessed"), TR("Date created")});
}

void TCustomDrive::Assign(const TCustomDrive& Source) {
    Device = Source.Device;
    Name = Source.Name;
    DriveFlags = Source.DriveFlags;
    PosBootSec = Source.PosBootSec;
    PartOfs = Source.PartOfs;
    PartSectors = Source.PartSectors;
    PartType = Source.PartType;
    PartName = Source.PartName;
}

TCustomDirectory* TCustomDrive::Root(int Index) const {
    switch (Index) {
    case 1:
        return RootDir.get();
    case 2:
        return DeletedDir.get();
    case 3:
        return LostDir.get();
    case 4:
        return OtherLostDir.get();
    case 5:
        return SearchedDir.get();
    default:
        return nullptr;
    }
}

std::unique_ptr<TCustomDirectory>& TCustomDrive::RootSlot(int Index) {
    switch (Index) {
    case 2:
        return DeletedDir;
    case 3:
        return LostDir;
    case 4:
        return OtherLostDir;
    case 5:
        return SearchedDir;
    default:
        return RootDir;
    }
}

void TCustomDrive::SaveToStream(TSessionWriter& Stream) const {
    Stream.WideString(Name);
    const TDevice* device = Device != nullptr ? Device : LoadedDevice.get();
    // A drive without any device stores an empty record of the abstract class: it reloads unusable.
    std::unique_ptr<TDevice> empty = device == nullptr ? CreateDeviceOfClass("TDEVICE") : nullptr;
    if (device == nullptr) {
        device = empty.get();
    }
    Stream.String8(device->ClassName());
    device->SaveToStream(Stream);
    Stream.U32(DriveFlags);
    Stream.I64(PosBootSec);
    Stream.I64(PartOfs);
    Stream.I64(PartSectors);
}

void TCustomDrive::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    HeaderComplete = true;
    Name = Stream.WideString();
    const std::string deviceClass = Stream.String8();
    if (!Stream.Ok()) {
        return;
    }
    LoadedDevice = CreateDeviceOfClass(deviceClass);
    if (!LoadedDevice) {
        // The record's length is unknown, so the rest of the header cannot be read; the drive list
        // goes on at the drive's root records, and the drive is unusable.
        Fault = Format("unknown device class \"%s\"", {EscapeForLog(deviceClass)});
        HeaderComplete = false;
        return;
    }
    std::string deviceFault;
    if (!LoadedDevice->LoadFromStream(Stream, deviceFault) && Fault.empty()) {
        Fault = deviceFault.empty() ? "the device record is damaged" : deviceFault;
    }
    if (deviceClass == "TDEVICE" && Fault.empty()) {
        Fault = "the device is of the abstract class TDEVICE";
    }
    DriveFlags = Stream.U32() | DriveFromSession;
    PosBootSec = Stream.I64();
    PartOfs = Stream.I64();
    PartSectors = Stream.I64();
    if (Stream.Ok() && Fault.empty() && (PartOfs < 0 || PartSectors < 0 || PosBootSec < 0)) {
        Fault = Format("negative sector fields (PosBootSec %d, PartOfs %d, PartSectors %d)",
                       {PosBootSec, PartOfs, PartSectors});
    }
}

void TCustomDrive::SaveRootItems(TSessionWriter& Stream) const {
    for (int index = 1; index <= RootCount; ++index) {
        const TCustomDirectory* root = Root(index);
        if (root == nullptr || !root->Children || root->Children->empty()) {
            continue;
        }
        Stream.String8("ROOTITEM");
        Stream.I32(index);
        root->SaveToStream(Stream);
    }
    Stream.String8("ROOTITEM");
    Stream.I32(0);
}

void TCustomDrive::LoadRootItems(TSessionReader& Stream, TItemLoadContext& Context) {
    if (Root(1) == nullptr) {
        Stream.Damage("a drive's root folders are missing");
        return;
    }
    while (Stream.Ok() && !Context.Stopped()) {
        const std::size_t at = Stream.Pos();
        if (Stream.String8() != "ROOTITEM") {
            Stream.Damage(Format("ROOTITEM expected at byte %u", {at}));
            return;
        }
        const std::int32_t index = Stream.I32();
        if (!Stream.Ok() || index == 0) {
            return;
        }
        if (index < 1 || index > RootCount) {
            // The record behind an unknown index cannot be told apart from what follows it.
            Stream.Damage(Format("root index %d at byte %u", {index, at}));
            return;
        }
        TCustomDirectory* root = Root(index);
        if (root == nullptr) {
            // A drive without this root (a CD has no Deleted and no Lost) cannot have stored one.
            Stream.Damage(Format("root %d at byte %u belongs to no root of this drive", {index, at}));
            return;
        }
        root->Drive = this;
        Context.Depth = 0;
        root->LoadFromStream(Stream, Context);
    }
}

bool TCustomDrive::FindLostData(const TLostDataRequest& Request) {
    (void)Request;
    LogMsg(Format("TCustomDrive.FindLostData: no lost-data search for the file system of %s", {Name}));
    return false;
}

bool TCustomDrive::MoveToReadableArea(std::int64_t& Pos, int N, std::int64_t Limit) {
    const double step = std::round(std::exp(static_cast<double>(N)));
    const std::int64_t add = step >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(step);
    Pos = Pos > INT64_MAX - add ? INT64_MAX : Pos + add;
    return Pos <= Limit;
}

bool TCustomDrive::MoveToReadableArea32(std::uint32_t& Pos, std::uint32_t Limit, int N) {
    const double step = std::round(std::exp(static_cast<double>(N)));
    if (step > 4294967295.0) {
        return false;
    }
    const std::uint64_t next = static_cast<std::uint64_t>(Pos) + static_cast<std::uint64_t>(step);
    if (next > Limit) {
        return false;
    }
    Pos = static_cast<std::uint32_t>(next);
    return true;
}

} // namespace recovery
