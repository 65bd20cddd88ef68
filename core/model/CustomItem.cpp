#include "core/model/CustomItem.h"

#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DosTime.h"
#include "core/model/FileStream.h"
#include "core/model/ItemRow.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

void TCustomItem::Assign(const TCustomItem& Source) {
    if (&Source == this) {
        return;
    }
    Name = Source.Name;
    Location = Source.Location;
    ReadName = Source.ReadName;
    CreatedTime = Source.CreatedTime;
    CreatedDate = Source.CreatedDate;
    ModifiedTime = Source.ModifiedTime;
    ModifiedDate = Source.ModifiedDate;
    AccessedTime = Source.AccessedTime;
    AccessedDate = Source.AccessedDate;
    Drive = Source.Drive;
    ItemFlags = Source.ItemFlags;
    Parent = Source.Parent;
    Condition = Source.Condition;
}

std::u16string TCustomItem::GetPath(const TCustomDirectory* StopAt) const {
    std::u16string path;
    const TCustomDirectory* current = Parent;
    if (current == nullptr || current == StopAt) {
        return path;
    }
    path = current->GetName();
    for (int steps = 0; steps < MaxDirDepth; ++steps) {
        const TCustomDirectory* up = current->Parent;
        if (up == nullptr || up == StopAt) {
            break;
        }
        path = up->GetName() + u"\\" + path;
        current = up;
    }
    return path;
}

void TCustomItem::FillRowBase(TItemRow& Row) const {
    Row = TItemRow{};
    Row.Item = this;
    Row.Type = IsDirectory() ? TRowType::Folder : TRowType::File;
    Row.Cells[ColumnName] = GetName();
    Row.TypeName = Row.Cells[ColumnName];
}

void TCustomItem::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TCustomItem.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnModified] = ListDateTime(ModifiedDate, ModifiedTime);
        if (!IsDirectory() || IsDeletedItem()) {
            Row.Cells[ColumnCondition] = ListConditionText(Condition);
        }
        Row.Cells[ColumnAccessed] = ListDateTime(AccessedDate, AccessedTime);
        Row.Cells[ColumnCreated] = ListDateTime(CreatedDate, CreatedTime);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

void TCustomItem::SaveItemRecord(TSessionWriter& Stream) const {
    Stream.U32(SessionItemTag);
    Stream.WideString(Name);
    Stream.WideString(Location);
    Stream.U16(CreatedTime);
    Stream.U16(CreatedDate);
    Stream.U16(ModifiedTime);
    Stream.U16(ModifiedDate);
    Stream.U16(AccessedTime);
    Stream.U16(AccessedDate);
    Stream.U32(ItemFlags);
    Stream.U32(Condition);
}

void TCustomItem::LoadItemRecord(TSessionReader& Stream) {
    if (!Stream.ExpectTag(SessionItemTag, "item record")) {
        return;
    }
    Name = Stream.WideString();
    Location = Stream.WideString();
    CreatedTime = Stream.U16();
    CreatedDate = Stream.U16();
    ModifiedTime = Stream.U16();
    ModifiedDate = Stream.U16();
    AccessedTime = Stream.U16();
    AccessedDate = Stream.U16();
    ItemFlags = Stream.U32();
    Condition = Stream.U32();
}

void TCustomItem::SaveToStream(TSessionWriter& Stream) const {
    SaveItemRecord(Stream);
}

void TCustomItem::LoadFromStream(TSessionReader& Stream, TItemLoadContext&) {
    LoadItemRecord(Stream);
}

void TCustomFile::SetSize(std::int64_t Value) {
    Size = Value;
    if ((ItemFlags & ItemLost) == 0) {
        return;
    }
    const TProgramContext* context = TProgramContext::Current();
    if (context == nullptr) {
        return;
    }
    const TOptions& options = context->Options;
    if (options.limitLostMaxSize) {
        Size = std::min<std::int64_t>(Size, options.LostMaxSize);
    }
    if (options.limitLostMinSize) {
        Size = std::max<std::int64_t>(Size, options.LostMinSize);
    }
}

void TCustomFile::Assign(const TCustomItem& Source) {
    TCustomItem::Assign(Source);
}

void TCustomFile::UpdateTreeItem(TItemRow& Row) const {
    TCustomItem::UpdateTreeItem(Row);
    Row.Cells[ColumnSize] = ListNumber(Size);
}

void TCustomFile::SaveToStream(TSessionWriter& Stream) const {
    SaveItemRecord(Stream);
    Stream.I64(Size);
}

void TCustomFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext&) {
    LoadItemRecord(Stream);
    Size = Stream.I64();
}

const char* ConditionWord(std::uint32_t Condition) {
    switch (Condition) {
    case ConditionGood:
        return TRN("good");
    case ConditionPoor:
        return TRN("poor");
    case ConditionFair:
        return TRN("fair");
    default:
        return TRN("unknown");
    }
}

std::u16string TCustomItem::GetInfoLine() {
    const char* condition = IsDeletedItem() ? ConditionWord(Condition) : "";
    return ToUtf16(
        Format("%-20.20s  %-10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), "", FormatDosDateTime(ModifiedDate, ModifiedTime), "", condition,
                IsDirectory() ? "File folder" : "File", FormatDosDateTime(AccessedDate, AccessedTime),
                FormatDosDateTime(CreatedDate, CreatedTime)}));
}

std::u16string TCustomFile::GetInfoLine() {
    CalcCondition();
    const char* condition = IsDeletedItem() ? ConditionWord(Condition) : "";
    const std::uint64_t kib = (static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) + 1023) / 1024;
    return ToUtf16(
        Format("%-20.20s  %10u KB  %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), kib, FormatDosDateTime(ModifiedDate, ModifiedTime), "", condition, "File",
                FormatDosDateTime(AccessedDate, AccessedTime), FormatDosDateTime(CreatedDate, CreatedTime)}));
}

std::unique_ptr<TFileStream> TCustomFile::OpenStream() {
    return nullptr;
}

} // namespace recovery
