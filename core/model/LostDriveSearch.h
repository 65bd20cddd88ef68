// The lost drive search on a device: the quick scan tests the positions where a volume can begin for
// FAT, exFAT and NTFS boot sectors (and for the copies FAT32 and NTFS keep of them) and mounts every
// volume the drive list does not hold yet as a lost drive; the full scan shows every sector to the
// file-system analysers, which rebuild volumes whose boot sectors are gone.
#pragma once

#include <cstdint>

namespace recovery {

class IProgress;
class TDevice;
class TDriveList;

struct TLostDriveScanReport {
    bool Cancelled = false;
    bool EmptyRange = false;
    std::int64_t Visited = 0;     // positions tested
    std::int64_t DrivesFound = 0; // drives added to the list
};

// Quick scan of StartSec..EndSec (device sectors, EndSec inclusive). Found volumes join Drives with
// DriveFlags 1 and " (lost)" in their names; one mounted from a boot sector copy says so in its name.
TLostDriveScanReport FindLostDrivesQuick(TDriveList& Drives, TDevice& Device, std::int64_t StartSec,
                                         std::int64_t EndSec, IProgress* Progress);

// Full scan of StartSec..EndSec with the analysers the options switch on (FindFATData: the FAT
// analyser, FindNTFSData: the NTFS analyser); drives rebuilt from their file-system structures join
// Drives with DriveFlags 2, drives holding what the scan found with DriveFlags 4. ReadFailed tells a scan
// that ended at a sector that could not be read.
struct TFullLostDriveReport : TLostDriveScanReport {
    bool ReadFailed = false;
    std::int64_t SectorsScanned = 0;
};
TFullLostDriveReport FindLostDrivesFull(TDriveList& Drives, TDevice& Device, std::int64_t StartSec,
                                        std::int64_t EndSec, IProgress* Progress);

} // namespace recovery
