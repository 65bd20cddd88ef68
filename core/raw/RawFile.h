// A file found by its signature: it starts at StartSector of its drive, has the type TypeText and is
// Size bytes long; its data is the sectors from StartSector on, read through a TRawStream.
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
    // Writes Size bytes from StartSector on into Target; true only when all of them were read and
    // written.
    bool SaveTo(const std::filesystem::path& Target, TSaveState& State) override;
    std::unique_ptr<TFileStream> OpenStream() override;
    // "name  size KB  start sector  type" for the file list report.
    std::u16string GetInfoLine() const;

    std::int64_t StartSector = 0;
    std::string TypeText;
};

} // namespace recovery
