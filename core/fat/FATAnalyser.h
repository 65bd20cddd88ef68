// The FAT analyser of the full lost-drive search: it spots the first sectors of FATs and their copies
// and the directory sectors of a device, infers the cluster size and the data start, and makes a drive
// "FAT (without BootSec)" whenever a FAT, a root directory and a cluster size agree; after the scan it
// rebuilds a drive "FAT (rebuilt)" for each data area that pairs of sub-directories point to, with the
// directories found merged into one tree. Sector numbers are 64-bit device sectors.
#pragma once

#include "core/diskio/LostDriveAnalyser.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/LostFAT.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace recovery {

class TDriveList;
class TFATdrive;

class TFATAnalyser final : public TLostDriveAnalyser {
public:
    // Drives receives the drives made (null: they are counted only).
    explicit TFATAnalyser(TDriveList* Drives);
    ~TFATAnalyser() override;

    const char* AnalyserName() const override { return "FATanalyser"; }
    std::uint32_t AnalyseSecStart(TDevice& Device) override;
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override;
    void AnalyseSecStop(IProgress* Progress) override;
    std::int64_t DirsFound() const override { return DirCount; }

    std::int64_t DrivesAdded = 0;
    // Drives "FAT (rebuilt)" made from sub-directory pairs when the scan stopped.
    std::int64_t DrivesRebuilt = 0;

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

    // A directory seen during the scan, with the cluster its ".." record names and the device sector it
    // was seen at, both kept beside the item (not in its Parent or 32-bit FirstSector) until it is placed.
    struct TFoundDir {
        std::unique_ptr<TFATDirectory> Dir;
        std::uint32_t ParentClus = 0;
        std::int64_t Sector = 0;
    };
    const std::vector<TFoundDir>& SubDirs() const { return FoundSubDirs; }
    const std::vector<TFoundDir>& SectorDirs() const { return FoundSectorDirs; }

private:
    void ResetState();
    // Takes the entries of one directory sector into CurDir, from record DirEntryIdx on; a long name
    // that runs past the sector continues into the next one when it is there and holds directory data.
    void ReadDirEntries(std::span<const std::uint8_t> Data, std::uint32_t MaxClus, std::uint32_t MaxSize);
    void CreateDrivesForDirFound(IProgress* Progress);
    // A drive "FAT (without BootSec)" made during the scan takes the cluster size its sub-directories
    // agree on when that differs from the one assumed for the device's size.
    void CorrectClusterSizes(const std::vector<fat::TDataArea>& Areas);
    // A drive "FAT (rebuilt)" whose cluster 2 lies at Area's data start, with the FAT found before it.
    std::unique_ptr<TFATdrive> NewRebuiltDrive(const fat::TDataArea& Area);
    // The folder merge of one rebuilt drive: every placeholder "cluster N" moves into the folder found
    // at cluster N, and "cluster 0" into the root (Root, its directory found, when there is one), through
    // the one tree merge, so no folder lands below itself.
    void RebuildTree(TFATdrive& Drive, TFATDirectory* Root, IProgress* Progress);
    // Moves the directory sector found that is Drive's root directory into its root, or null.
    TFATDirectory* TakeRootDir(TFATdrive& Drive);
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
    // The drives made during this scan (owned by the drive list) and what they were built from.
    struct TWithoutBootSec {
        TFATdrive* Drive = nullptr;
        fat::TRebuiltFAT Volume;
    };
    std::vector<TWithoutBootSec> WithoutBootSec;
    std::vector<TFoundDir> FoundSubDirs;
    std::vector<TFoundDir> FoundSectorDirs;
    TFATDirectory* CurDir = nullptr;
    std::uint32_t DirEntryIdx = 0;
    std::int64_t LastDirSec = -1;
};

} // namespace recovery
