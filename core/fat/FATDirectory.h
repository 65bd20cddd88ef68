// A folder of a FAT volume: its data lies in clusters from FirstCluster, or, with FirstCluster 0, in
// consecutive sectors from FirstSector (the fixed root of FAT12/16). The roots and the session records
// use it now; reading its records comes with the FAT directory reader.
#pragma once

#include "core/model/CustomDirectory.h"

namespace recovery {

class TFATDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindFATDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TFATDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    // The directory reader is not part of this program yet: the folder reads as empty, and says so.
    bool ReadDirectory() override;

    std::uint32_t FirstCluster = 0;
    std::uint32_t FirstSector = 0;
};

} // namespace recovery
