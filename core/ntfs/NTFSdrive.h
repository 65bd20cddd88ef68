// An NTFS volume: mounting checks and corrects the boot sector's geometry as allowed, derives the record
// and index block sizes, loads MFT record 0, reads the volume name, the cluster bitmap and the
// bad-cluster list. The mounted drive serves MFT records by number (through the $MFT's own runs) or by
// sector, attributes with their attribute lists, run lists, cluster reads that step around bad
// clusters, byte ranges of attribute data (compressed units decoded), and the Deleted tree.
#pragma once

#include "core/model/CustomDrive.h"
#include "core/ntfs/NTFSAttr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace recovery {

class IProgress;
class TNTFSDirectory;

// The boot-sector fields the volume uses (offsets in the sector).
struct TNTFSBootParams {
    std::uint16_t BytesPerSector = 0;        // 0x0B
    std::uint8_t SectorsPerCluster = 0;      // 0x0D
    std::uint64_t TotalSectors = 0;          // 0x28
    std::uint64_t MFTStartLcn = 0;           // 0x30
    std::uint64_t MFTMirrLcn = 0;            // 0x38
    std::uint32_t ClustersPerFileRecord = 0; // 0x40
    std::uint32_t ClustersPerIndexBlock = 0; // 0x44

    static TNTFSBootParams Parse(std::span<const std::uint8_t> BootSector);
    void Store(std::span<std::uint8_t> BootSector) const;
};

// How a read of attribute data went beyond the bytes it delivered.
struct TNTFSReadOutcome {
    bool ReadFailed = false;   // a device read failed (or a bad cluster was blanked)
    bool DecodeFailed = false; // a compressed unit did not decode and was copied as stored
    bool Corrupt = false;      // the run list or attribute list did not lead to the data
};

// A record buffer of BytesPerFileRecord bytes (the record, or an extension record).
using TRecordBuf = std::vector<std::uint8_t>;

class TNTFSdrive : public TCustomDrive {
public:
    static constexpr std::size_t BootBytes = 512;
    // Depth limits: attribute lists, index trees, parent chains.
    static constexpr int MaxAttrDepth = 40;
    static constexpr int MaxIndexDepth = 16;
    static constexpr int MaxParentDepth = 100;

    const char* ClassName() const override { return "TNTFSDRIVE"; }
    std::u16string GetFileSystemName() const override { return u"NTFS"; }
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    std::vector<TColumnInfo> SetupColumns() const override;
    std::u16string GetInfoHeader() const override;
    void Assign(const TCustomDrive& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, std::string& Fault) override;
    bool RemountFromSession() override;

    bool CalcDriveInfo(bool Quiet);
    bool LoadMFT(bool Quiet);
    // MFT record Index into Buffer (BytesPerFileRecord bytes) through the $MFT's runs, else taking the
    // MFT as contiguous; fixed up; true when it starts with "FILE". Buffer is unchanged when unreadable.
    bool ReadFileRecord(std::uint32_t Index, std::span<std::uint8_t> Buffer, int Depth = 0);
    // The record stored at a volume sector, fixed up; true when the sectors could be read.
    bool ReadFileRecordatSector(std::span<std::uint8_t> Buffer, std::int64_t Sector);
    // Applies the update sequence array of a record or index block of Buffer.size() bytes.
    static void FixupRecord(std::span<std::uint8_t> Buffer);
    void ReadBitmap();
    void ReadBadClus();
    bool IsClusterInUse(std::int64_t Cluster) const;
    TRecordBuf NewRecordBuf() const { return TRecordBuf(BytesPerFileRecord, 0); }

    // Attributes. Name is the wanted name's UTF-16LE bytes (empty: unnamed attributes only).
    std::optional<ntfs::TNTFSAttr> FindAttributeSimple(std::span<const std::uint8_t> Record,
                                                       std::uint32_t Type, int Instance = 0,
                                                       std::span<const std::uint8_t> Name = {}) const;
    // For a non-resident attribute, the extent covering VCN, following the record's attribute list into
    // an extension record read into Other (BytesPerFileRecord bytes; the result may point into it).
    std::optional<ntfs::TNTFSAttr> FindAttribute(std::span<const std::uint8_t> Record, std::uint32_t Type,
                                                 int Depth, std::int64_t VCN, TRecordBuf& Other,
                                                 int Instance = 0, std::span<const std::uint8_t> Name = {});
    bool FindAttributeForVCN(std::span<const std::uint8_t> Record, ntfs::TNTFSAttr& Attr, int Depth,
                             TRecordBuf& Other, std::int64_t VCN);
    // Locates VCN in the run list of the extent Attr: LCN (-1 sparse), the clusters left in the run from
    // VCN, and the cursor after the run.
    bool FindRun(const ntfs::TNTFSAttr& Attr, std::int64_t& LCN, std::uint64_t& Count,
                 ntfs::TRunCursor& Cursor, std::int64_t VCN) const;
    static std::int64_t FirstDataLCN(const ntfs::TNTFSAttr& Attr);

    // The whole value (resident) or data (non-resident) into Buffer.
    bool ReadAttribute(std::span<const std::uint8_t> Record, const ntfs::TNTFSAttr& Attr, int Depth,
                       std::span<std::uint8_t> Buffer, TNTFSReadOutcome* Outcome = nullptr);
    // Count clusters from VCN of the non-resident data of Attr into Buffer (decoded with Decompress when
    // the attribute is compressed).
    bool ReadExternalAttribute(std::span<const std::uint8_t> Record, ntfs::TNTFSAttr Attr, int Depth,
                               bool Decompress, TRecordBuf& Other, std::span<std::uint8_t> Buffer,
                               std::uint64_t Count, std::int64_t VCN, TNTFSReadOutcome* Outcome = nullptr);
    // Count clusters at volume cluster LCN; bad clusters of the $BAD stream are blanked (false then).
    bool ReadLCN(std::uint32_t Count, std::span<std::uint8_t> Buffer, int Depth, std::int64_t LCN);
    // Up to Count bytes of Attr's data from byte Offset into Buffer; the bytes delivered. Failures are
    // reported in Outcome (a failed read delivers nothing of the failed part).
    std::uint32_t BlockReadAttribute(std::span<const std::uint8_t> Record, const ntfs::TNTFSAttr& Attr,
                                     bool Decompress, bool UseAllocSize, std::int64_t Count,
                                     std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                     TNTFSReadOutcome* Outcome = nullptr);
    // The file name to show: Win32 (or Win32-and-DOS), else POSIX, else DOS.
    std::optional<ntfs::TNTFSFileName> FindAttributeFileName(std::span<const std::uint8_t> Record) const;
    std::optional<ntfs::TNTFSFileName> FindAttributeFileNameByType(std::span<const std::uint8_t> Record,
                                                                   std::uint8_t Namespace) const;

    // The Deleted tree and the condition of a deleted file's data.
    void FindDeleted(IProgress* StatusDialog);
    std::uint32_t GetCondition(const std::optional<ntfs::TNTFSAttr>& DataAttr) const;
    // Builds the Deleted tree once (first display of a usable drive).
    void ShowTree(IProgress* StatusDialog);
    // The lost-data scan: MFT records in free clusters become items below "Lost", grouped by parent
    // record, with the folder structure rebuilt from the folders' indexes when the options ask for it.
    bool FindLostData(const TLostDataRequest& Request) override;
    // The children of a lost folder from its index: only entries whose record still carries that name.
    void ReadLostDirectory(TNTFSDirectory& Folder);
    // The second step of rebuilding lost folders: each "MFT n" placeholder among Top moves its children
    // into the folder found for record n (Folders, by record number) and leaves Top, unless that folder
    // lies inside it; an entry read from an index gives way to the record the scan found for it.
    // Progress (may be null) steps once per placeholder; its cancel ends the step.
    static void MergeLostPlaceholders(std::vector<std::unique_ptr<TCustomItem>>& Top,
                                      const std::unordered_map<std::uint64_t, TNTFSDirectory*>& Folders,
                                      const char* Caller, IProgress* Progress);

    bool SkipBadClusters = false;
    std::uint32_t BytesPerFileRecord = 0;
    std::uint16_t SecPerFileRecord = 0;
    std::uint16_t ClusPerFileRecord = 0;
    std::uint32_t BytesPerIndexBlock = 0;
    std::uint16_t SecPerIndexBlock = 0;
    std::uint16_t ClusPerIndexBlock = 0;
    std::uint32_t BytesPerClus = 0;
    std::int16_t FileRecordsPerClus = 0;
    std::int64_t CountOfClusters = 0;
    std::int64_t EndSector = 0;
    std::array<std::uint8_t, BootBytes> bootb{};
    TNTFSBootParams Boot;
    std::vector<std::uint8_t> MFTRecord;  // empty until LoadMFT
    std::vector<std::uint8_t> ClusBitmap; // bit n set: cluster n in use; empty = no bitmap
    TRecordBuf BadClusRecord;
    TRecordBuf BadClusExtRecord;
    std::optional<ntfs::TNTFSAttr> BadClusAttr;

private:
    void ReadVolumeName(bool Quiet);
    bool ReadExternalAttributeCompressed(std::span<const std::uint8_t> Record, ntfs::TNTFSAttr Attr,
                                         int Depth, TRecordBuf& Other, std::span<std::uint8_t> Buffer,
                                         std::uint64_t Count, std::int64_t VCN, TNTFSReadOutcome* Outcome);
    std::vector<std::uint8_t> ClusBuf;
    struct TRecordScratch {
        std::vector<std::uint8_t> Block;
        TRecordBuf Other;
    };
    std::vector<TRecordScratch> RecordScratch;
};

} // namespace recovery
