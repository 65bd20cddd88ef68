// A folder of an NTFS volume as far as the roots and session records use it: its attribute bits, MFT
// record number and the sector of a record found by a scan. Reading its index comes with the NTFS reader.
#pragma once

#include "core/model/CustomDirectory.h"

namespace recovery {

class TNTFSDirectory : public TCustomDirectory {
public:
    TNTFSDirectory() { Attributes = 16; }
    std::uint32_t KindCode() const override { return KindNTFSDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TNTFSDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    // Number column: the MFT entry; only a deleted folder shows its condition.
    void UpdateTreeItem(TItemRow& Row) const override;
    // Attributes (4), MFTfileRef (8), MFTsec (8) first, then the base directory record.
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    // The MFT is not read in this version: the folder reads as empty, and says so in the log.
    bool ReadDirectory() override;

    std::uint32_t Attributes = 0;
    std::uint64_t MFTfileRef = 0;
    std::int64_t MFTsec = 0;
};

} // namespace recovery
