// The program's drives: it finds the volumes of a device (MBR tables with their extended chains, GUID
// partition tables, FAT, exFAT and NTFS recognition by boot sector), takes the drives scans create,
// removes them again, dumps them to the log and writes and reads the drive part of session files. It is
// the one place that knows every file system.
#pragma once

#include "core/diskio/SessionStream.h"
#include "core/model/CustomDrive.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TDevice;
class TDeviceList;

// At most this many drives go into, or come out of, one session file.
constexpr std::uint32_t MaxSessionDrives = 256;

class TDriveList {
public:
    std::size_t Count() const { return Drives.size(); }
    TCustomDrive* Items(std::size_t Index) const {
        return Index < Drives.size() ? Drives[Index].get() : nullptr;
    }
    TCustomDrive* Add(std::unique_ptr<TCustomDrive> Drive);
    bool HasLostDrives() const;
    void ClearLostDrives();
    void Clear() { Drives.clear(); }
    bool DriveUsesDevice(const TDevice* Device) const;
    bool DriveExistsAt(const TDevice* Device, std::int64_t Sector) const;

    void DetectDrives(TDevice& Device);
    void DetectPartitions(TDevice& Device, std::int64_t TableSector, std::int64_t ExtBase);
    bool AddVirtualDrive(TDevice& Device, std::unique_ptr<TCustomDrive>& Drive, std::int64_t PosBootSec,
                         std::int64_t PartOfs, std::int64_t PartSectors, bool Quiet);
    void dump() const;

    // Writes the drive list record with its index table, every drive record and its roots.
    void SaveToStream(TSessionWriter& Stream) const;

    // Swaps in a list read elsewhere (the session loader replaces the current list only on success).
    void Swap(TDriveList& Other) { Drives.swap(Other.Drives); }

private:
    void DetectPartitionsLevel(TDevice& Device, std::int64_t TableSector, std::int64_t ExtBase, int Level,
                               std::vector<std::int64_t>& Visited);
    // Creates the drive for a volume whose first sector is Boot, or null when it holds no FAT, exFAT or NTFS
    // boot sector.
    std::unique_ptr<TCustomDrive> DriveForBootSector(std::span<const std::uint8_t> Boot) const;
    // Mounts the volume at Start (Count sectors) from its backup boot sector when its own one fails;
    // null when there is no usable backup. The drive's name says where it was mounted from.
    std::unique_ptr<TCustomDrive> MountFromBackup(TDevice& Device, std::int64_t Start, std::int64_t Count,
                                                  std::span<const std::uint8_t> Primary) const;
    // Mounts the volume of a partition (MBR or GPT entry) and adds it; logs why when it does not.
    void MountPartition(TDevice& Device, std::int64_t Start, std::int64_t Count, const std::string& PartType,
                        const std::u16string& PartName);

    std::vector<std::unique_ptr<TCustomDrive>> Drives;
};

// A new drive of a session class name ("TFATDRIVE", "TNTFSDRIVE", "TEXFATDRIVE"), or null.
std::unique_ptr<TCustomDrive> CreateDriveOfClass(const std::string& ClassName);
// A new item of a session kind code, or null for a class this program cannot read.
std::unique_ptr<TCustomItem> CreateItemOfKind(std::uint32_t Kind);

// The flag words of recovery-cli in bit order: lost, rebuilt, scan, normal, session, unusable.
std::vector<std::string> DriveFlagWords(std::uint32_t Flags);

} // namespace recovery
