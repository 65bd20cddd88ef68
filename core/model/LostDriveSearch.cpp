#include "core/model/LostDriveSearch.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/FullScan.h"
#include "core/diskio/QuickScan.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATdrive.h"
#include "core/fat/FATAnalyser.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATdrive.h"
#include "core/model/BackupBootSector.h"
#include "core/model/DriveList.h"
#include "core/ntfs/NTFSAnalyser.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/raw/ProgramSignatures.h"
#include "core/raw/RawLostDriveAnalyser.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <memory>
#include <optional>

namespace recovery {

namespace {

// Adds the volume whose boot sector (or its copy) lies at PosBootSec and which begins at PartOfs,
// unless the list already holds a volume there. 1 when a drive was added.
int AddFound(TDriveList& Drives, TDevice& Device, std::unique_ptr<TCustomDrive> Drive,
             std::int64_t PosBootSec, std::int64_t PartOfs, bool FromBackup) {
    if (PartOfs < 0 || Drives.DriveExistsAt(&Device, PartOfs)) {
        return 0;
    }
    LogMsg(Format("TDevice.FindLostDrivesQuick: Boot sector found at sector %d", {PosBootSec}));
    if (!Drives.AddVirtualDrive(Device, Drive, PosBootSec, PartOfs, 0, true)) {
        LogMsg(Format("TDevice.FindLostDrivesQuick: the volume at %d does not mount", {PartOfs}));
        return 0;
    }
    TCustomDrive& added = *Drives.Items(Drives.Count() - 1);
    if (FromBackup) {
        added.Name += u" " + TR("(backup boot sector)");
    }
    LogMsg(Format("TDevice.FindLostDrives: Boot sector added: %s, PartSectors: %d",
                  {added.Name, added.PartSectors}));
    return 1;
}

} // namespace

TLostDriveScanReport FindLostDrivesQuick(TDriveList& Drives, TDevice& Device, std::int64_t StartSec,
                                         std::int64_t EndSec, IProgress* Progress) {
    const TQuickScanProbe probe = [&](std::int64_t Sector, const TQuickScanWindow& Window) {
        int added = 0;
        bool own = false;
        if (const std::span<const std::uint8_t> boot = Window.At(Sector); !boot.empty()) {
            std::unique_ptr<TCustomDrive> drive;
            if (ntfs::IsBootSector(boot)) {
                drive = std::make_unique<TNTFSdrive>();
            } else if (exfat::IsBootSector(boot)) {
                drive = std::make_unique<TExFATdrive>();
            } else if (fat::IsBootSector(boot)) {
                drive = std::make_unique<TFATdrive>();
            }
            if (drive) {
                own = true;
                added += AddFound(Drives, Device, std::move(drive), Sector, Sector, false);
            }
        }
        // A FAT32 volume whose own boot sector is gone still has its copy six sectors in.
        if (!own) {
            if (const std::span<const std::uint8_t> copy = Window.At(Sector + FAT32BackupOffset);
                !copy.empty() && IsFAT32BackupAt(copy, FAT32BackupOffset)) {
                added += AddFound(Drives, Device, std::make_unique<TFATdrive>(), Sector + FAT32BackupOffset,
                                  Sector, true);
            }
        }
        // An NTFS volume that ends just before this position keeps its copy in the sector before it.
        if (const std::span<const std::uint8_t> copy = Window.At(Sector - 1); !copy.empty()) {
            if (const std::optional<std::int64_t> distance = NTFSBackupDistance(copy);
                distance && *distance <= Sector - 1) {
                added += AddFound(Drives, Device, std::make_unique<TNTFSdrive>(), Sector - 1,
                                  Sector - 1 - *distance, true);
            }
        }
        return added;
    };
    const TQuickScanResult scanned = RunQuickScan(Device, StartSec, EndSec, Progress, probe);
    TLostDriveScanReport report;
    report.Cancelled = scanned.Cancelled;
    report.EmptyRange = scanned.EmptyRange;
    report.Visited = scanned.Visited;
    report.DrivesFound = scanned.DrivesFound;
    return report;
}

TFullLostDriveReport FindLostDrivesFull(TDriveList& Drives, TDevice& Device, std::int64_t StartSec,
                                        std::int64_t EndSec, IProgress* Progress) {
    TProgramContext* context = TProgramContext::Current();
    const bool findFAT = context == nullptr || context->Options.FindFATData;
    const bool findNTFS = context == nullptr || context->Options.FindNTFSData;
    // The signature scan needs the program's database: without a context or the file it stays off.
    const TFileSigDataBase* signatures =
        context != nullptr && context->Options.FindLostFiles ? ProgramSignatures(*context) : nullptr;
    LogMsgTimed(
        Format("TDevice.FindLostDrives: findBootSec: 0, findFATdata: %d, findNTFSdata: %d, findRawData: %d",
               {findFAT ? 1 : 0, findNTFS ? 1 : 0, signatures != nullptr ? 1 : 0}));
    TFATAnalyser fatAnalyser(&Drives);
    TNTFSanalyser ntfsAnalyser(&Drives);
    std::optional<TRawLostDriveAnalyser> rawAnalyser;
    std::vector<TLostDriveAnalyser*> analysers;
    if (findFAT) {
        analysers.push_back(&fatAnalyser);
    }
    if (findNTFS) {
        analysers.push_back(&ntfsAnalyser);
    }
    if (signatures != nullptr) {
        analysers.push_back(&rawAnalyser.emplace(*signatures, &Drives));
    }
    const TFullScanReport scanned = FindLostDrives(Device, StartSec, EndSec, analysers, Progress);
    TFullLostDriveReport report;
    report.Cancelled = scanned.End == TSectorScanEnd::Cancelled;
    report.EmptyRange = scanned.End == TSectorScanEnd::EmptyRange;
    report.ReadFailed = scanned.End == TSectorScanEnd::ReadFailed;
    report.SectorsScanned = scanned.SectorsScanned;
    report.DrivesFound = fatAnalyser.DrivesAdded + fatAnalyser.DrivesRebuilt + ntfsAnalyser.DrivesAdded +
                         (rawAnalyser ? rawAnalyser->DrivesAdded() : 0);
    return report;
}

} // namespace recovery
