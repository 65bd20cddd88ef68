// The file-list rows of NTFS files and folders: the MFT entry in the number column, a condition only
// for deleted items (a live item's data is the volume's own), and the access time NTFS keeps.
#include "core/model/ItemRow.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"

namespace recovery {

namespace {

// An index entry's file reference carries the record's sequence number in its top 16 bits; the list
// shows the record number.
constexpr std::uint64_t MFTEntryMask = 0x0000FFFFFFFFFFFFull;

void FillNTFSRow(const TCustomItem& Item, std::uint64_t MFTfileRef, TItemRow& Row) {
    Row.Cells[ColumnModified] = ListDateTime(Item.ModifiedDate, Item.ModifiedTime);
    Row.Cells[ColumnNumber] = ListNumber(MFTfileRef & MFTEntryMask);
    if (Item.IsDeletedItem()) {
        Row.Cells[ColumnCondition] = ListConditionText(Item.Condition);
    }
    Row.Cells[ColumnAccessed] = ListDateTime(Item.AccessedDate, Item.AccessedTime);
    Row.Cells[ColumnCreated] = ListDateTime(Item.CreatedDate, Item.CreatedTime);
    Row.Cells[ColumnLocation] = Item.GetLocation();
}

} // namespace

void TNTFSFile::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TNTFSFile.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnSize] = ListNumber(Size);
        FillNTFSRow(*this, MFTfileRef, Row);
    });
}

void TNTFSDirectory::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TNTFSDirectory.UpdateTreeItem", [&] {
        FillRowBase(Row);
        FillNTFSRow(*this, MFTfileRef, Row);
    });
}

} // namespace recovery
