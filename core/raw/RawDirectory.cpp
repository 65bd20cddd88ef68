#include "core/raw/RawDirectory.h"

#include "core/model/ItemRow.h"
#include "core/raw/RawFile.h"

namespace recovery {

void TRawDirectory::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TRawDirectory.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

int TRawDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    const auto compare = [](const auto& X, const auto& Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
    const auto* fileA = dynamic_cast<const TCustomFile*>(&A);
    const auto* fileB = dynamic_cast<const TCustomFile*>(&B);
    const auto* rawA = dynamic_cast<const TRawFile*>(&A);
    const auto* rawB = dynamic_cast<const TRawFile*>(&B);
    switch (Column) {
    case ColumnName:
        return compare(A.GetName(), B.GetName());
    case ColumnSize:
        return compare(fileA != nullptr ? fileA->Size : 0, fileB != nullptr ? fileB->Size : 0);
    case ColumnNumber:
        return compare(rawA != nullptr ? rawA->StartSector : 0, rawB != nullptr ? rawB->StartSector : 0);
    case ColumnCondition:
        return compare(A.Condition, B.Condition);
    case ColumnType:
        return compare(rawA != nullptr ? rawA->TypeText : std::string(),
                       rawB != nullptr ? rawB->TypeText : std::string());
    case ColumnLocation:
        return compare(A.GetLocation(), B.GetLocation());
    default:
        return 0;
    }
}

} // namespace recovery
