// A file of an NTFS volume as far as session records hold it: its attribute bits, MFT record number,
// the sector of a record found by a scan and the first cluster of raw data. Reading it from the MFT
// comes with the NTFS reader.
#pragma once

#include "core/model/CustomItem.h"

namespace recovery {

class TNTFSFile : public TCustomFile {
public:
    TNTFSFile() { Attributes = 128; }
    std::uint32_t KindCode() const override { return KindNTFSFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TNTFSFile>(); }
    void Assign(const TCustomItem& Source) override;
    // The base file record first, then Attributes (4), MFTfileRef (8), MFTsec (8), RawClus (8).
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;

    std::uint32_t Attributes = 0;
    std::uint64_t MFTfileRef = 0;
    std::int64_t MFTsec = 0;
    std::int64_t RawClus = 0;
};

} // namespace recovery
