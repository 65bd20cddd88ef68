#include "ui/models/ItemListModel.h"

#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/ItemEdit.h"
#include "core/model/ItemRow.h"
#include "core/startup/Format.h"
#include "ui/Pictures.h"
#include "ui/QtText.h"

#include <QLocale>

namespace recovery::ui {

TItemListModel::TItemListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TItemListModel::SetColumns(std::vector<TColumnInfo> Values) {
    beginResetModel();
    Columns = std::move(Values);
    endResetModel();
}

void TItemListModel::SetItems(std::vector<TCustomItem*> Items) {
    beginResetModel();
    AllItems = std::move(Items);
    Filter();
    endResetModel();
}

void TItemListModel::Clear() {
    SetItems({});
}

void TItemListModel::SetConditionMask(std::uint32_t Value) {
    beginResetModel();
    Mask = Value;
    Filter();
    endResetModel();
}

void TItemListModel::SetDeletedOnly(bool Value) {
    beginResetModel();
    OnlyDeleted = Value;
    Filter();
    endResetModel();
}

QColor TItemListModel::DeletedColour() {
    return QColor(178, 34, 34);
}

void TItemListModel::SetImages(std::vector<QIcon> Values) {
    Images = std::move(Values);
    ConditionPictures.clear();
}

void TItemListModel::Filter() {
    Shown.clear();
    Shown.reserve(AllItems.size());
    for (TCustomItem* item : AllItems) {
        if (item->IsDirectory() ||
            ((Mask & item->Condition) != 0 && (!OnlyDeleted || item->IsDeletedItem()))) {
            Shown.push_back(item);
        }
    }
}

TCustomItem* TItemListModel::ItemAt(int Row) const {
    return Row >= 0 && static_cast<std::size_t>(Row) < Shown.size() ? Shown[static_cast<std::size_t>(Row)]
                                                                    : nullptr;
}

int TItemListModel::RowOf(const TCustomItem* Item) const {
    for (std::size_t i = 0; i < Shown.size(); ++i) {
        if (Shown[i] == Item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TItemListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Shown.size());
}

int TItemListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Columns.size());
}

QString TItemListModel::TypeText(const TItemRow& Row) const {
    switch (Row.Type) {
    case TRowType::Folder:
        return Qs(TR("File folder"));
    case TRowType::File: {
        // The type comes from the name's extension only; the file itself is never looked at.
        const QList<QMimeType> types = Types.mimeTypesForFileName(Qs(Row.TypeName));
        return types.isEmpty() ? QString() : types.first().comment();
    }
    case TRowType::None:
        break;
    }
    return {};
}

QString TItemListModel::CellText(const TCustomItem& Item, int Column) const {
    TItemRow row;
    Item.UpdateTreeItem(row);
    if (Column == ColumnType) {
        return TypeText(row);
    }
    return Qs(row.Cell(Column));
}

Qt::ItemFlags TItemListModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(Index);
    const TCustomItem* item = Index.isValid() ? ItemAt(Index.row()) : nullptr;
    if (item != nullptr && Edit && static_cast<std::size_t>(Index.column()) < Columns.size() &&
        Columns[static_cast<std::size_t>(Index.column())].TitleEditable &&
        CellEditable(*item, Index.column())) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool TItemListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    TCustomItem* item = Index.isValid() ? ItemAt(Index.row()) : nullptr;
    if (Role != Qt::EditRole || item == nullptr || !Edit || !(flags(Index) & Qt::ItemIsEditable)) {
        return false;
    }
    if (!Edit(*item, Index.column(), Value.toString())) {
        return false;
    }
    emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    return true;
}

void TItemListModel::RefreshItem(const TCustomItem* Item) {
    const int row = RowOf(Item);
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

QVariant TItemListModel::data(const QModelIndex& Index, int Role) const {
    const TCustomItem* item = Index.isValid() ? ItemAt(Index.row()) : nullptr;
    if (item == nullptr || Index.column() < 0 || Index.column() >= columnCount()) {
        return {};
    }
    if (Role == Qt::EditRole) {
        // The editor starts from the plain text: a name, or digits without grouping.
        return CellText(*item, Index.column());
    }
    if (Role == Qt::DisplayRole) {
        const QString text = CellText(*item, Index.column());
        // Sizes are shown with the locale's digit grouping ("1,234,567"; "1.234.567" in German).
        bool number = false;
        const qlonglong size = Index.column() == 1 ? text.toLongLong(&number) : 0;
        return number ? QLocale().toString(size) : text;
    }
    if (Role == Qt::ToolTipRole && Index.column() == 0) {
        // The whole name, for a name cut in the middle to fit its column.
        return CellText(*item, 0);
    }
    if (Role == Qt::ForegroundRole && item->IsDeletedItem()) {
        return QVariant(DeletedColour());
    }
    if (Role == Qt::DecorationRole && Index.column() == 0) {
        const int image = (item->IsDirectory() ? ImageFolder : ImageFile) + (item->IsDeletedItem() ? 1 : 0);
        if (static_cast<std::size_t>(image) >= Images.size()) {
            return {};
        }
        const QIcon& picture = Images[static_cast<std::size_t>(image)];
        // A deleted file shows its condition as a coloured dot on its picture, as its row's text does.
        if (item->IsDirectory() || !item->IsDeletedItem()) {
            return picture;
        }
        const auto key = std::make_pair(image, item->Condition);
        auto marked = ConditionPictures.find(key);
        if (marked == ConditionPictures.end()) {
            marked = ConditionPictures.emplace(key, WithConditionDot(picture, item->Condition)).first;
        }
        return marked->second;
    }
    if (Role == Qt::TextAlignmentRole && static_cast<std::size_t>(Index.column()) < Columns.size() &&
        Columns[static_cast<std::size_t>(Index.column())].Kind == TColumnInfo::TKind::Number) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TItemListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || static_cast<std::size_t>(Section) >= Columns.size()) {
        return {};
    }
    if (Role == Qt::DisplayRole) {
        return Qs(Columns[static_cast<std::size_t>(Section)].Title);
    }
    return {};
}

} // namespace recovery::ui
