// The item properties dialog without widgets: which fields an item shows (name and size always; the
// cluster, MFT entry, MFT entry sector and raw sector as its class has them), and writing the edited
// values back after the same checks as the list's cells: a free, safe name and numbers within the volume.
#pragma once

#include "core/model/ItemEdit.h"

#include <cstdint>
#include <string>

namespace recovery {

class TCustomItem;

struct TItemProperties {
    std::u16string Name;
    std::int64_t Size = 0; // folders show 0
    bool HasCluster = false;
    std::int64_t Cluster = 0;
    bool HasMFTEntry = false; // shown, never written back
    std::int64_t MFTEntry = 0;
    bool HasMFTEntrySector = false;
    std::int64_t MFTEntrySector = 0;
    bool HasRawSector = false;
    std::int64_t RawSector = 0;
    // Which of the shown fields OK writes back (the size of a folder and an NTFS folder's cluster not).
    bool SizeWritable = false;
    bool ClusterWritable = false;
};

TItemProperties ReadItemProperties(const TCustomItem& Item);

enum class TPropertiesField : std::uint8_t { None, Name, Size, Cluster, MFTEntrySector, RawSector };

struct TPropertiesResult {
    bool Stored = false;
    // The first field that was refused, and why (the item is unchanged then).
    TPropertiesField Field = TPropertiesField::None;
    TRenameCheck NameCheck = TRenameCheck::Ok;
    TCellEdit NumberCheck = TCellEdit::Stored;
};

// Checks every written field of Values first and changes Item only when all pass.
TPropertiesResult WriteItemProperties(TCustomItem& Item, const TItemProperties& Values);

} // namespace recovery
