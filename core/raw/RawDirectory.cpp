#include "core/raw/RawDirectory.h"

#include "core/model/ItemRow.h"

namespace recovery {

void TRawDirectory::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TRawDirectory.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

} // namespace recovery
