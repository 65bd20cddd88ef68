// A file of a FAT volume: the record's attribute byte and first cluster, and a sector number for logs
// and session records. It judges how intact its clusters are, reads its data through TFATStream (a
// deleted one around clusters in use again) and saves it, trying other high cluster words where FAT32
// deletion cleared them; a saved deleted file whose clusters or content do not hold is doubtful.
#pragma once

#include "core/model/CustomItem.h"

#include <cstdint>
#include <memory>

namespace recovery {

class TFATdrive;
class TFATStream;
struct TDeletedReading;

class TFATFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return KindFATFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TFATFile>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    bool SaveTo(const std::filesystem::path& Target, TSaveState& State) override;

    // Condition 8 (not judged yet) becomes good, fair or poor from the FAT copies.
    void CalcCondition() override;
    std::u16string GetInfoLine() override;
    // Number column: FirstCluster; every file shows its condition; the access day has no time.
    void UpdateTreeItem(TItemRow& Row) const override;
    // A stream over the data; with NoDialog the FAT copy CheckClusterChain found, else the user's choice
    // when the chain is not intact (null when the user cancelled).
    std::unique_ptr<TFATStream> CreateStream(bool NoDialog);
    std::unique_ptr<TFileStream> OpenStream() override;
    TFATdrive* FATDrive() const;

    std::uint8_t Attr = 0;
    std::uint32_t FirstSector = 0;
    std::uint32_t FirstCluster = 0;

private:
    // AroundCopy >= 0 reads the deleted file around the clusters in use in that FAT copy (0-based).
    bool SaveToUsingCluster(const std::filesystem::path& Target, TSaveState& State, std::uint32_t Cluster,
                            int AroundCopy = -1);
    // After a save from the first cluster: the content check of the file's type, a second try with the
    // other reading when it fails, and the judgement the save driver reports.
    bool JudgeSaved(const std::filesystem::path& Target, TSaveState& State, bool FATOk, bool Around,
                    const TDeletedReading& Plan);
    // Whether the deleted file's first cluster may have lost its high word (FAT32, ClusCombn* options).
    bool MayHaveLostHighWord() const;
};

namespace fat {

// How intact File's clusters are: FATNo = the copy that holds its whole chain (0: all its consecutive
// clusters are free, the deleted-file case); Percent = the longest part found. False when neither holds.
bool CheckClusterChain(TFATdrive& Drive, const TFATFile& File, std::uint8_t& FATNo, std::uint8_t& Percent);
// Whether deleted files are read around clusters in use (the option SkipUsedClusters).
bool ReadingAroundUsedClusters();

} // namespace fat

} // namespace recovery
