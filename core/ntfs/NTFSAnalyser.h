// The NTFS analyser of the full lost-drive search: it spots MFT file records, index blocks and boot
// sectors in the sectors of a device, learns where MFTs lie from runs of system-file records (the MFT
// or its mirror) and the cluster and record geometry from record spacing and index roots, and at the
// end makes a drive "NTFS (without BootSec)" per MFT found and a drive "NTFS (rebuilt)" holding every
// other record found, sorted into folders by parent record. Sector numbers are 64-bit device sectors.
#pragma once

#include "core/diskio/LostDriveAnalyser.h"
#include "core/ntfs/NTFSdrive.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace recovery {

class TDriveList;

class TNTFSanalyser final : public TLostDriveAnalyser {
public:
    // One MFT position candidate: the records of a run of system files.
    struct TSysFileInfo {
        std::int64_t MFTsec = 0;
        std::int64_t MFTclus = 0;
        std::uint32_t MFTclusCount = 0;
        std::int64_t MFTmirrSec = 0;
        std::int64_t MFTmirrClus = 0;
        std::uint32_t MFTmirrClusCount = 0;
        std::int64_t MFTrootsec = 0;
        bool isMirror = false;
    };
    // One geometry candidate: the samples of 65536-sector windows that agreed on it.
    struct TDriveInfo {
        std::uint32_t SecPerClus = 0;
        std::uint32_t SecPerFileRecord = 0;
        std::uint32_t SecPerIndexBlock = 0;
        std::int64_t FirstSec = 0;
        std::int64_t LastSec = 0;
        std::int64_t Count = 0;
    };
    // A record that becomes a lost item once the drives are known.
    struct TLostRecord {
        std::int64_t Sector = 0;
        bool Directory = false;
    };

    // Drives receives the drives made (null: they are counted only).
    explicit TNTFSanalyser(TDriveList* Drives);

    const char* AnalyserName() const override { return "NTFSanalyser"; }
    std::uint32_t AnalyseSecStart(TDevice& Device) override;
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data) override;
    void AnalyseSecStop(IProgress* Progress) override;
    std::int64_t DirsFound() const override { return DirCount; }
    std::int64_t FilesFound() const override { return FileCount; }

    static bool IsBootSector(std::span<const std::uint8_t> Data);
    // An INDX block (fixed up in a copy) whose node ends properly after at least one entry; Entries is
    // the number of entries before the end.
    static bool IsIndexBlock(std::span<const std::uint8_t> Data, std::uint32_t& Entries);
    // The synthetic boot sector of a volume at PartOfs of Sectors sectors with geometry Geometry.
    static std::array<std::uint8_t, TNTFSdrive::BootBytes>
    SyntheticBootSector(const TDriveInfo& Geometry, const TSysFileInfo& Info, std::int64_t Sectors);
    // The geometry for the MFT position Info among Infos (see the choice rule in the source).
    static const TDriveInfo* ChooseGeometry(const std::vector<TDriveInfo>& Infos, const TSysFileInfo& Info);

    const std::vector<TSysFileInfo>& SysInfos() const { return SysFileInfos; }
    const std::vector<TDriveInfo>& DriveInfos() const { return DriveInfoList; }
    std::int64_t DrivesAdded = 0;  // both kinds
    std::int64_t ItemsDropped = 0; // records below every rebuilt volume

private:
    struct TLostParent {
        std::uint64_t Ref = 0;
        std::vector<TLostRecord> Records;
    };
    void ResetWindow();
    void AnalyseFileRecord(std::int64_t Sector, std::span<const std::uint8_t> Data, bool& FileHit);
    bool AddSysFileInfo();
    void AddDriveInfo(std::int64_t Sector);
    void BuildDrives(IProgress* Progress);

    TDriveList* Drives = nullptr;
    TDevice* Device = nullptr;
    TNTFSdrive ParseDrive;
    std::vector<std::uint8_t> RecordBuf;
    bool BootSecFound = false;
    std::int64_t BootSecPos = 0;
    std::int64_t CallCount = 0;
    std::int64_t LastSector = -1;
    std::int64_t LastFILE = 0;
    std::int64_t LastINDX = 0;
    std::int64_t MinFileDist = 0;
    std::int64_t MinIdxDist = 0;
    std::uint32_t IdxClusPerBlock = 0;
    std::uint32_t IdxBytesPerBlock = 0;
    std::uint32_t ClusterBytesSeen = 0; // from a non-resident attribute of the window, 0 for none
    bool PrevWasSys = false;
    std::uint32_t SysRun = 0;
    TSysFileInfo Current;
    std::vector<TSysFileInfo> SysFileInfos;
    std::vector<TDriveInfo> DriveInfoList;
    std::vector<TLostParent> LostParents;
    std::unordered_map<std::uint64_t, std::size_t> ParentTable; // Ref -> index in LostParents
    std::int64_t DirCount = 0;
    std::int64_t FileCount = 0;
};

} // namespace recovery
