// The full lost-drive scan: every sector of a range is read once, in chunks of 2048 sectors with the
// read-ahead the analysers want behind each, and shown to each analyser that is switched on; at the
// end every analyser is stopped so it builds its drives, whether the scan ran through, was cancelled
// or ended at a sector that could not be read.
#pragma once

#include "core/diskio/LostDriveAnalyser.h"
#include "core/diskio/SectorScan.h"

#include <cstdint>
#include <vector>

namespace recovery {

struct TFullScanReport {
    TSectorScanEnd End = TSectorScanEnd::Done;
    std::int64_t SectorsScanned = 0;
    std::uint32_t ReadAheadSectors = 0;
};

// The read-ahead for analysers that want WantedBytes after each sector: at least 64 sectors, else
// WantedBytes rounded up to whole sectors.
std::uint32_t FullScanReadAhead(std::uint32_t WantedBytes, std::uint32_t BytesPerSec);

// Scans StartSec..EndSec (EndSec inclusive, clipped to the device) with the given analysers, in their
// order; an exception of one analyser on one sector is logged and the scan goes on.
TFullScanReport FindLostDrives(TDevice& Device, std::int64_t StartSec, std::int64_t EndSec,
                               const std::vector<TLostDriveAnalyser*>& Analysers, IProgress* Progress);

} // namespace recovery
