// The raw signature scan as one analyser of the full lost-drive scan: it sees every sector after the
// FAT and NTFS analysers and, at the end, adds a raw drive of its finds to the drive list.
#pragma once

#include "core/diskio/LostDriveAnalyser.h"
#include "core/raw/RawAnalyser.h"

namespace recovery {

class TRawLostDriveAnalyser : public TLostDriveAnalyser {
public:
    TRawLostDriveAnalyser(const TFileSigDataBase& Base, TDriveList* Drives) : Raw(Base, Drives) {}

    const char* AnalyserName() const override { return "Rawanalyser"; }
    std::uint32_t AnalyseSecStart(TDevice& Device) override {
        Raw.AnalyseSecStart(Device);
        return 0;
    }
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override {
        Raw.AnalyseSec(Device, Sector, Data);
    }
    void AnalyseSecStop(IProgress*) override { Raw.AnalyseSecStop(true); }
    std::int64_t DirsFound() const override { return Raw.DirsFound(); }
    std::int64_t FilesFound() const override { return Raw.FilesFound(); }
    int DrivesAdded() const { return Raw.DrivesAdded; }

private:
    TRawAnalyser Raw;
};

} // namespace recovery
