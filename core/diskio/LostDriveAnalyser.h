// The protocol of the full lost-drive scan: every analyser (FAT, NTFS, raw signatures) is prepared
// once, shown every sector of the range in ascending order with the bytes that follow it in the scan
// buffer, and stopped once at the end, also after a cancel or a failed read, to build what it found.
#pragma once

#include <cstdint>
#include <span>

namespace recovery {

class IProgress;
class TDevice;

class TLostDriveAnalyser {
public:
    virtual ~TLostDriveAnalyser() = default;
    // The name the scan's log lines give it ("FATanalyser", "NTFSanalyser", "Rawanalyser").
    virtual const char* AnalyserName() const = 0;
    // Prepares for a scan of Device; answers how many bytes from each sector on it wants to see (its
    // largest record), 0 for the sector alone.
    virtual std::uint32_t AnalyseSecStart(TDevice& Device) = 0;
    // Data starts at Sector; Data.size() is the number of valid bytes from there (BytesAvail): the
    // sector and what follows it in the buffer, at least the wanted bytes except at the range's end.
    virtual void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) = 0;
    // Turns what was collected into drives; Progress may be null.
    virtual void AnalyseSecStop(IProgress* Progress) = 0;
    virtual std::int64_t DirsFound() const { return 0; }
    virtual std::int64_t FilesFound() const { return 0; }
};

} // namespace recovery
