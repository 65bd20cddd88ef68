#include "core/model/DriveList.h"

#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSDrive.h"
#include "core/cdfs/CDFSFile.h"
#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATDirectory.h"
#include "core/exfat/ExFATFile.h"
#include "core/exfat/ExFATdrive.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/BackupBootSector.h"
#include "core/model/GUIDPartitionTable.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <optional>

namespace recovery {

namespace {

const char* const Separator = "---------------------------------------------------------------------";
constexpr int MaxPartitionLevels = 20;
constexpr std::size_t PartitionTableOffset = 446;

bool IsFATPartitionType(std::uint8_t Type) {
    return Type == 0x01 || Type == 0x04 || Type == 0x06 || Type == 0x0B || Type == 0x0C || Type == 0x0E;
}

bool IsExtendedPartitionType(std::uint8_t Type) {
    return Type == 0x05 || Type == 0x0F;
}

// The MBR entry that stands for a GUID partition table (alone, or beside mirrored entries in a hybrid MBR).
constexpr std::uint8_t GPTProtectiveType = 0xEE;

// The family word of the detection log lines: "FAT" for every FAT type, else the file system's name.
std::u16string FamilyName(const TCustomDrive& Drive) {
    const std::u16string name = Drive.GetFileSystemName();
    return name.starts_with(u"FAT") ? u"FAT" : name;
}

// "0x0C": an MBR type byte as drives --json shows it.
std::string MBRTypeText(std::uint8_t Type) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[Type >> 4] + digits[Type & 0x0F];
}

std::vector<std::uint8_t> SectorBuffer(const TDevice& Device) {
    return std::vector<std::uint8_t>(std::max<std::size_t>(2048, Device.BytesPerSec), 0);
}

} // namespace

std::unique_ptr<TCustomDrive> CreateDriveOfClass(const std::string& ClassName) {
    if (ClassName == "TFATDRIVE") {
        return std::make_unique<TFATdrive>();
    }
    if (ClassName == "TNTFSDRIVE") {
        return std::make_unique<TNTFSdrive>();
    }
    if (ClassName == "TEXFATDRIVE") {
        return std::make_unique<TExFATdrive>();
    }
    if (ClassName == "TRAWDRIVE") {
        return std::make_unique<TRawdrive>();
    }
    if (ClassName == "TCDFSDRIVE") {
        return std::make_unique<TCDFSDrive>();
    }
    return nullptr;
}

std::unique_ptr<TCustomItem> CreateItemOfKind(std::uint32_t Kind) {
    switch (Kind) {
    case KindNTFSFile:
        return std::make_unique<TNTFSFile>();
    case KindNTFSDirectory:
        return std::make_unique<TNTFSDirectory>();
    case KindFATFile:
        return std::make_unique<TFATFile>();
    case KindFATDirectory:
        return std::make_unique<TFATDirectory>();
    case KindRawFile:
        return std::make_unique<TRawFile>();
    case KindRawDirectory:
        return std::make_unique<TRawDirectory>();
    case KindExFATFile:
        return std::make_unique<TExFATFile>();
    case KindExFATDirectory:
        return std::make_unique<TExFATDirectory>();
    case KindCDFSFile:
        return std::make_unique<TCDFSFile>();
    case KindCDFSDirectory:
        return std::make_unique<TCDFSDirectory>();
    default:
        return nullptr;
    }
}

std::vector<std::string> DriveFlagWords(std::uint32_t Flags) {
    static const char* const words[] = {"lost", "rebuilt", "scan", "normal", "session", "unusable"};
    std::vector<std::string> result;
    for (std::size_t bit = 0; bit < 6; ++bit) {
        if ((Flags & (1u << bit)) != 0) {
            result.emplace_back(words[bit]);
        }
    }
    return result;
}

TCustomDrive* TDriveList::Add(std::unique_ptr<TCustomDrive> Drive) {
    // An image of one volume is that volume: its device leaves the physical page. A drive a scan
    // found on it leaves the device listed, so it can be scanned again.
    if (Drive->Device != nullptr && (Drive->DriveFlags & 7) == 0 &&
        (Drive->Device->InfoFlags & InfoIsImageFile) != 0 &&
        (Drive->Device->InfoFlags & InfoHasPartitionTable) == 0) {
        Drive->Device->Listed = false;
    }
    Drives.push_back(std::move(Drive));
    return Drives.back().get();
}

bool TDriveList::HasLostDrives() const {
    return std::any_of(Drives.begin(), Drives.end(), [](const auto& d) { return (d->DriveFlags & 7) != 0; });
}

void TDriveList::ClearLostDrives() {
    LogMsg("TDriveList.ClearLostDrives: Removing lost drives from drive list...");
    std::erase_if(Drives, [](const auto& d) { return (d->DriveFlags & 7) != 0; });
}

bool TDriveList::DriveUsesDevice(const TDevice* Device) const {
    return std::any_of(Drives.begin(), Drives.end(), [&](const auto& d) { return d->Device == Device; });
}

bool TDriveList::DriveExistsAt(const TDevice* Device, std::int64_t Sector) const {
    return std::any_of(Drives.begin(), Drives.end(), [&](const auto& d) {
        return d->Device == Device && (d->DriveFlags & DriveRebuilt) == 0 && d->PartOfs == Sector;
    });
}

std::unique_ptr<TCustomDrive> TDriveList::DriveForBootSector(std::span<const std::uint8_t> Boot) const {
    if (ntfs::IsBootSector(Boot)) {
        return std::make_unique<TNTFSdrive>();
    }
    if (exfat::IsBootSector(Boot)) {
        return std::make_unique<TExFATdrive>();
    }
    if (fat::IsBootSector(Boot)) {
        return std::make_unique<TFATdrive>();
    }
    return nullptr;
}

void TDriveList::DetectDrives(TDevice& Device) {
    LogMsg("");
    LogMsg(std::string("TDriveList.DetectDrives: ") + Separator);
    LogMsgTimed(Format("TDriveList.DetectDrives: detect drives on device %s...", {Device.Name}));
    auto closing = [&] {
        LogMsgTimed(Format("TDriveList.DetectDrives: ...done (detect drives on device %s)", {Device.Name}));
        LogMsg(std::string("TDriveList.DetectDrives: ") + Separator);
        LogMsg("");
    };
    if (Device.DevType == DevTypeCDROM) {
        // A CD or DVD is one drive over the whole medium; its table of contents makes the folders.
        auto drive = std::make_unique<TCDFSDrive>();
        drive->Device = &Device;
        drive->PartSectors = Device.TotalSec;
        drive->Name = Device.Name;
        drive->MountDrive(false);
        TCustomDrive* added = Add(std::move(drive));
        Device.Listed = false;
        LogMsg(Format("TDriveList.DetectDrives: =>> CD/DVD drive detected: %s, TotalSec: %d, dev: %s",
                      {added->Name, Device.TotalSec, Device.Name}));
        closing();
        return;
    }
    if (Device.BytesPerSec == 0 || Device.TotalSec <= 0) {
        LogMsg(Format("TDriveList.DetectDrives: device %s has no sectors", {Device.Name}));
        return;
    }
    std::vector<std::uint8_t> buffer = SectorBuffer(Device);
    if (!Device.ReadSec(1, buffer, true, 0)) {
        LogMsg(Format("TDriveList.DetectDrives: sector 0 of %s cannot be read", {Device.Name}));
        return;
    }
    if ((Device.InfoFlags & InfoHasPartitionTable) != 0) {
        DetectPartitions(Device, 0, 0);
        closing();
        return;
    }
    std::unique_ptr<TCustomDrive> drive = DriveForBootSector(buffer);
    if (drive) {
        drive->Device = &Device;
        drive->PosBootSec = 0;
        drive->PartOfs = 0;
        drive->PartSectors = Device.TotalSec;
        if (!drive->MountDrive(false)) {
            LogMsg(Format("TDriveList.DetectDrives: the volume at sector 0 of %s does not mount",
                          {Device.Name}));
            drive.reset();
        }
    } else {
        LogMsg(Format("TDriveList.DetectDrives: sector 0 of %s holds no FAT, exFAT or NTFS boot sector",
                      {Device.Name}));
    }
    if (!drive) {
        drive = MountFromBackup(Device, 0, Device.TotalSec, buffer);
    }
    if (drive) {
        TCustomDrive* added = Add(std::move(drive));
        Device.Listed = false;
        LogMsg(Format(
            "TDriveList.DetectDrives: =>> %s drive detected: %s, PartOfs: %d, PartSectors: %d, dev: %s",
            {FamilyName(*added), added->Name, added->PartOfs, added->PartSectors, Device.Name}));
    } else {
        LogMsg(Format("TDriveList.DetectDrives: nothing mounted on %s", {Device.Name}));
    }
    closing();
}

void TDriveList::DetectPartitions(TDevice& Device, std::int64_t TableSector, std::int64_t ExtBase) {
    std::vector<std::int64_t> visited;
    DetectPartitionsLevel(Device, TableSector, ExtBase, 0, visited);
}

void TDriveList::DetectPartitionsLevel(TDevice& Device, std::int64_t TableSector, std::int64_t ExtBase,
                                       int Level, std::vector<std::int64_t>& Visited) {
    if (Level > MaxPartitionLevels) {
        LogMsg("TDriveList.DetectPartitions: Error! reclevel > 20 (damaged partition table)");
        return;
    }
    if (std::find(Visited.begin(), Visited.end(), TableSector) != Visited.end()) {
        LogMsg(Format("TDriveList.DetectPartitions: table sector %d was visited before, chain ends (damaged "
                      "partition table)",
                      {TableSector}));
        return;
    }
    Visited.push_back(TableSector);
    std::vector<std::uint8_t> table = SectorBuffer(Device);
    if (!Device.ReadSec(1, table, true, TableSector)) {
        LogMsg(
            Format("TDriveList.DetectPartitions: partition table sector %d cannot be read", {TableSector}));
        return;
    }
    struct TEntry {
        std::uint8_t Type;
        std::int64_t Start;
        std::int64_t Count;
    };
    std::array<TEntry, 4> entries{};
    TByteReader reader(table);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = PartitionTableOffset + 16 * i;
        entries[i] = {reader.U8At(at + 4), static_cast<std::int64_t>(reader.U32At(at + 8)),
                      static_cast<std::int64_t>(reader.U32At(at + 12))};
    }
    if (TableSector == 0 && ExtBase == 0 && std::any_of(entries.begin(), entries.end(), [](const TEntry& e) {
            return e.Type == GPTProtectiveType;
        })) {
        Result<TGPTTable> gpt = ReadGPT(Device);
        if (gpt.Ok()) {
            LogMsg(Format(
                "TDriveList.DetectPartitions: GPT of %s with %u used entries (%s header)",
                {Device.Name, gpt.Value().Partitions.size(), gpt.Value().FromBackup ? "backup" : "primary"}));
            for (const TGPTPartition& partition : gpt.Value().Partitions) {
                MountPartition(Device, partition.FirstLBA, partition.Sectors(),
                               GPTTypeName(partition.TypeGuid), partition.Name);
            }
            return;
        }
        LogMsg(Format("TDriveList.DetectPartitions: both GPT headers of %s are damaged (%s), the MBR's own "
                      "entries stand",
                      {Device.Name, gpt.Error().Message}));
    }
    for (const TEntry& entry : entries) {
        if (!IsFATPartitionType(entry.Type) && entry.Type != 0x07) {
            continue;
        }
        const std::int64_t start = TableSector + entry.Start;
        if (entry.Count == 0 || start >= Device.TotalSec) {
            LogMsg(Format(
                "TDriveList.DetectPartitions: partition of type %x at %d (%d sectors) lies outside the "
                "device",
                {entry.Type, start, entry.Count}));
            continue;
        }
        MountPartition(Device, start, entry.Count, MBRTypeText(entry.Type), std::u16string());
    }
    for (const TEntry& entry : entries) {
        if (!IsExtendedPartitionType(entry.Type)) {
            continue;
        }
        if (ExtBase == 0) {
            DetectPartitionsLevel(Device, entry.Start, entry.Start, Level + 1, Visited);
        } else {
            DetectPartitionsLevel(Device, ExtBase + entry.Start, ExtBase, Level + 1, Visited);
        }
    }
}

void TDriveList::MountPartition(TDevice& Device, std::int64_t Start, std::int64_t Count,
                                const std::string& PartType, const std::u16string& PartName) {
    std::vector<std::uint8_t> boot = SectorBuffer(Device);
    if (!Device.ReadSec(1, boot, true, Start)) {
        LogMsg(Format("TDriveList.DetectPartitions: first sector %d of a partition cannot be read", {Start}));
        return;
    }
    std::unique_ptr<TCustomDrive> drive = DriveForBootSector(boot);
    if (drive) {
        drive->Device = &Device;
        drive->PosBootSec = Start;
        drive->PartOfs = Start;
        drive->PartSectors = Count;
        if (!drive->MountDrive(false)) {
            LogMsg(Format("TDriveList.DetectPartitions: the volume at %d does not mount", {Start}));
            drive.reset();
        }
    } else {
        LogMsg(Format("TDriveList.DetectPartitions: partition of type %s at %d holds no FAT, exFAT or NTFS "
                      "boot sector",
                      {PartType, Start}));
    }
    if (!drive) {
        drive = MountFromBackup(Device, Start, Count, boot);
    }
    if (!drive) {
        LogMsg(Format("TDriveList.DetectPartitions: partition at %d not mounted", {Start}));
        return;
    }
    drive->PartType = PartType;
    drive->PartName = PartName;
    if (drive->Name.empty() && !PartName.empty()) {
        // A volume without a label is shown by its partition's name.
        drive->Name = PartName;
    }
    TCustomDrive* added = Add(std::move(drive));
    LogMsg(Format("TDriveList.DetectPartitions: =>> %s partition detected: %s, PosBootSec: %d, PartOfs: %d, "
                  "PartSectors: %d, dev: %s",
                  {FamilyName(*added), added->Name, added->PosBootSec, added->PartOfs, added->PartSectors,
                   Device.Name}));
}

std::unique_ptr<TCustomDrive> TDriveList::MountFromBackup(TDevice& Device, std::int64_t Start,
                                                          std::int64_t Count,
                                                          std::span<const std::uint8_t> Primary) const {
    const std::optional<TBackupBootSector> backup = FindBackupBootSector(Device, Start, Count, Primary);
    if (!backup) {
        return nullptr;
    }
    std::unique_ptr<TCustomDrive> drive;
    if (backup->Kind == TBackupKind::NTFS) {
        drive = std::make_unique<TNTFSdrive>();
    } else {
        drive = std::make_unique<TFATdrive>();
    }
    drive->Device = &Device;
    drive->PosBootSec = backup->PosBootSec;
    drive->PartOfs = backup->PartOfs;
    drive->PartSectors = Count > 0 ? std::min(Count, Device.TotalSec - Start) : Device.TotalSec - Start;
    LogMsg(Format(
        "TDriveList.MountFromBackup: the boot sector of the volume at %d fails its tests, mounting from "
        "its backup at sector %d",
        {Start, backup->PosBootSec}));
    if (!drive->MountDrive(false)) {
        LogMsg(Format("TDriveList.MountFromBackup: the backup at sector %d does not mount either",
                      {backup->PosBootSec}));
        return nullptr;
    }
    drive->Name += u" " + TR("(backup boot sector)");
    return drive;
}

bool TDriveList::AddVirtualDrive(TDevice& Device, std::unique_ptr<TCustomDrive>& Drive,
                                 std::int64_t PosBootSec, std::int64_t PartOfs, std::int64_t PartSectors,
                                 bool Quiet) {
    LogMsg(Format(
        "TDriveList.AddVirtualDrive: dev.name=%s, drv.name=%s, posBootSec=%d, PartOfs=%d, PartSectors=%d",
        {Device.Name, Drive->Name, PosBootSec, PartOfs, PartSectors}));
    if (PartOfs < 0 || PartOfs >= Device.TotalSec) {
        return false;
    }
    const std::int64_t room = Device.TotalSec - PartOfs;
    Drive->DriveFlags = DriveLost;
    Drive->Device = &Device;
    Drive->PosBootSec = PosBootSec;
    Drive->PartOfs = PartOfs;
    // Without a known size the volume may reach the device's end: the mount clamps its own size to that
    // (a corrected parameter block takes it as its size), never to 0.
    Drive->PartSectors = PartSectors > 0 ? std::min(PartSectors, room) : room;
    const bool mounted = Drive->MountDrive(Quiet);
    Drive->Name += u" " + TR("(lost)");
    if (!mounted) {
        return false;
    }
    if (PartSectors <= 0) {
        std::int64_t own = 0;
        if (const auto* fat = dynamic_cast<const TFATdrive*>(Drive.get())) {
            own = fat->TotSec;
        } else if (const auto* ntfs = dynamic_cast<const TNTFSdrive*>(Drive.get())) {
            // TotalSectors leaves out the last sector, which holds the backup boot sector.
            own = ntfs->Boot.TotalSectors < static_cast<std::uint64_t>(room)
                      ? static_cast<std::int64_t>(ntfs->Boot.TotalSectors) + 1
                      : room;
        } else if (const auto* exfat = dynamic_cast<const TExFATdrive*>(Drive.get())) {
            own = static_cast<std::int64_t>(
                std::min<std::uint64_t>(exfat->Boot.VolumeLength, static_cast<std::uint64_t>(room)));
        }
        Drive->PartSectors = own > 0 ? std::min(own, room) : room;
    }
    Add(std::move(Drive));
    return true;
}

void TDriveList::dump() const {
    LogMsg("");
    LogMsg(std::string("TDriveList.dump: ") + Separator);
    for (const auto& drive : Drives) {
        const std::u16string device = drive->Device != nullptr ? drive->Device->Name : std::u16string();
        if (dynamic_cast<const TNTFSdrive*>(drive.get()) != nullptr) {
            LogMsg(Format("TDriveList.dump: NTFS drive: %s, PartOfs: %d, PartSectors: %d, dev: %s",
                          {drive->Name, drive->PartOfs, drive->PartSectors, device}));
        } else if (dynamic_cast<const TCDFSDrive*>(drive.get()) != nullptr) {
            LogMsg(Format("TDriveList.dump: CD/DVD drive: %s, PartSectors: %d, dev: %s",
                          {drive->Name, drive->PartSectors, device}));
        } else if (dynamic_cast<const TExFATdrive*>(drive.get()) != nullptr) {
            LogMsg(Format("TDriveList.dump: exFAT drive: %s, PartOfs: %d, PartSectors: %d, dev: %s",
                          {drive->Name, drive->PartOfs, drive->PartSectors, device}));
        } else {
            LogMsg(Format("TDriveList.dump: FAT drive: %s, PartOfs: %d, PartSectors: %d, dev: %s",
                          {drive->Name, drive->PartOfs, drive->PartSectors, device}));
        }
    }
    LogMsg("");
    LogMsg("TDriveList.dump done... -------------------------------------------------------------------");
}

void TDriveList::SaveToStream(TSessionWriter& Stream) const {
    const std::size_t count = std::min<std::size_t>(Drives.size(), MaxSessionDrives);
    Stream.U32(SessionDriveListTag);
    Stream.U32(static_cast<std::uint32_t>(count));
    const std::size_t table = Stream.Pos();
    Stream.Zeros(16 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const TCustomDrive& drive = *Drives[i];
        const std::size_t drivePos = Stream.Pos();
        Stream.U32(SessionDriveTag);
        Stream.String8(drive.ClassName());
        drive.SaveToStream(Stream);
        const std::size_t rootPos = Stream.Pos();
        drive.SaveRootItems(Stream);
        Stream.Patch(table + 16 * i, drivePos, 8);
        Stream.Patch(table + 16 * i + 8, rootPos, 8);
    }
}

} // namespace recovery
