// The FAT analyser of the full lost-drive search: it spots the first sectors of FATs and their copies
// and root directories with a volume label in the sectors of a device, infers the cluster size and the
// data start (from the device size, or from a sub-directory's "." record), and makes a drive
// "FAT (without BootSec)" whenever a FAT, a root directory and a cluster size agree. Sector numbers
// are 64-bit device sectors.
#pragma once

#include "core/diskio/LostDriveAnalyser.h"

#include <cstdint>
#include <vector>

namespace recovery {

class TDriveList;

class TFATAnalyser final : public TLostDriveAnalyser {
public:
    // Drives receives the drives made (null: they are counted only).
    explicit TFATAnalyser(TDriveList* Drives);

    const char* AnalyserName() const override { return "FATanalyser"; }
    std::uint32_t AnalyseSecStart(TDevice& Device) override;
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override;
    void AnalyseSecStop(IProgress* Progress) override;
    std::int64_t DirsFound() const override { return DirCount; }

    std::int64_t DrivesAdded = 0;

    // One FAT found: where it starts, its copies, its size once known.
    struct TLostFAT {
        std::int64_t FATStart = 0;
        std::int64_t FATEnd = 0; // last sector of the first copy, 0 while unknown
        std::uint32_t NumberOfFATsFound = 1;
        std::int64_t OneFATSecSize = 0; // 0 while unknown
        std::uint8_t FATType = 0;
        std::uint32_t MaxClus = 0;
        std::int64_t ClusterCount = 0; // 0 while unknown
    };
    const std::vector<TLostFAT>& LostFATs() const { return FATs; }

private:
    void ResetState();
    bool AddLostFAT(std::span<const std::uint8_t> Data, std::int64_t Sector, bool MayAdd,
                    std::uint32_t MaxVal, std::uint8_t Type);
    bool AddLostDrive();

    TDriveList* Drives = nullptr;
    TDevice* Device = nullptr;
    std::vector<std::uint8_t> FATBuf;
    std::vector<TLostFAT> FATs;
    bool FATPending = false;
    bool RootSeen = false;
    bool RootFound = false;
    std::uint16_t SecPerClus = 0;
    std::int64_t DataStart = 0;
    std::int64_t RootSec = 0;
    std::int64_t DirCount = 0;
};

} // namespace recovery
