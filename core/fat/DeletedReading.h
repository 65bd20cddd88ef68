// How a deleted FAT file's data can be read when its consecutive clusters are not all free any more:
// the plan of the second reading, which goes from the first cluster onward and passes over every
// cluster in use (the files written into the holes since), and how many of the consecutive run are
// in use (what the saving reports for a file read the plain way).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recovery {

class TFATdrive;
class TFATFile;

struct TDeletedReading {
    // The file's consecutive run holds clusters in use (so the plain reading takes foreign data).
    bool Applies = false;
    // The second reading finds the file's clusters free before the volume ends (its first cluster free).
    bool Complete = false;
    std::uint8_t CopyIndex = 0; // the FAT copy (0-based) whose entries tell free from used
    std::uint64_t Clusters = 0; // clusters of the consecutive run
    std::uint64_t InUse = 0;    // of them in use
    std::vector<std::pair<std::uint32_t, std::uint32_t>> SkippedRuns; // first cluster, count
    // "12-15, 40" for the log (the first runs only).
    std::string SkippedText() const;
};

namespace fat {

// The plan for a deleted File (Applies false for a file that is not deleted, empty, or whose run is
// all free).
TDeletedReading PlanDeletedReading(TFATdrive& Drive, const TFATFile& File);

} // namespace fat

} // namespace recovery
