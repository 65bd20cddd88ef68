// A file of a FAT volume: the directory record's attribute byte and first cluster, and a sector number
// carried for logs and session records. It judges how intact its clusters are, reads its data through
// TFATStream and saves it, trying other high cluster words where FAT32 deletion cleared them.
#pragma once

#include "core/model/CustomItem.h"

#include <cstdint>
#include <memory>

namespace recovery {

class TFATdrive;
class TFATStream;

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
    TFATdrive* FATDrive() const;

    std::uint8_t Attr = 0;
    std::uint32_t FirstSector = 0;
    std::uint32_t FirstCluster = 0;

private:
    bool SaveToUsingCluster(const std::filesystem::path& Target, TSaveState& State, std::uint32_t Cluster);
    // Whether the deleted file's first cluster may have lost its high word (FAT32, ClusCombn* options).
    bool MayHaveLostHighWord() const;
};

namespace fat {

// How intact File's clusters are: FATNo = the copy that holds its whole chain (0: all its consecutive
// clusters are free, the deleted-file case); Percent = the longest part found. False when neither holds.
bool CheckClusterChain(TFATdrive& Drive, const TFATFile& File, std::uint8_t& FATNo, std::uint8_t& Percent);

} // namespace fat

} // namespace recovery
