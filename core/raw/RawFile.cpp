#include "core/raw/RawFile.h"

#include "core/model/ItemRow.h"

namespace recovery {

void TRawFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TRawFile*>(&Source)) {
        StartSector = file->StartSector;
        Size = file->Size;
    }
}

void TRawFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.I64(StartSector);
    Stream.String8(TypeText);
}

void TRawFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    StartSector = Stream.I64();
    TypeText = Stream.String8();
}

void TRawFile::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TRawFile.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnSize] = ListNumber(Size);
        Row.Cells[ColumnNumber] = ListNumber(StartSector);
        Row.Cells[ColumnCondition] = ListConditionText(Condition);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

} // namespace recovery
