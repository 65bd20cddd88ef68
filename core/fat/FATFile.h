// A file of a FAT volume as the item tree holds it: the directory record's attribute byte and first
// cluster, and a sector number carried for logs and session records. Reading its data comes with the
// FAT directory reader.
#pragma once

#include "core/model/CustomItem.h"

namespace recovery {

class TFATFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return KindFATFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TFATFile>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;

    std::uint8_t Attr = 0;
    std::uint32_t FirstSector = 0;
    std::uint32_t FirstCluster = 0;
};

} // namespace recovery
