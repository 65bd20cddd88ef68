// A file found by its signature: it starts at StartSector of its drive and has the type TypeText. The
// session records use it now; reading and saving its data comes with the raw scan.
#pragma once

#include "core/model/CustomItem.h"

#include <string>

namespace recovery {

class TRawFile : public TCustomFile {
public:
    TRawFile() { ItemFlags = ItemLost; }
    std::uint32_t KindCode() const override { return KindRawFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TRawFile>(); }
    void Assign(const TCustomItem& Source) override;
    // The base file record, then StartSector (8) and TypeText (tagged 8-bit string).
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    // Number column: StartSector; a found file has no times.
    void UpdateTreeItem(TItemRow& Row) const override;

    std::int64_t StartSector = 0;
    std::string TypeText;
};

} // namespace recovery
