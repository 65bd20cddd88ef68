// The right list of the main window as a Qt model: the children of one folder in the drive's nine
// columns. Every cell is the item's own row (UpdateTreeItem, from its fields alone: no disk access in
// data()), the type cell completed with the desktop's name for the file type; the condition filter and
// the deleted filter hide file rows without dropping them, so changing them needs no new read. Deleted
// items are drawn in a colour of their own, long names show whole as tool tips.
#pragma once

#include "core/model/CustomDrive.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QMimeDatabase>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace recovery {
class TCustomItem;
struct TItemRow;
} // namespace recovery

namespace recovery::ui {

class TItemListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Image indexes of the folder image list.
    enum : int { ImageFile = 0, ImageFileDeleted = 1, ImageFolder = 3, ImageFolderDeleted = 4 };

    explicit TItemListModel(QObject* Parent = nullptr);

    void SetColumns(std::vector<TColumnInfo> Columns);
    // The rows in the order given (the core sorted them); the filter applies at once.
    void SetItems(std::vector<TCustomItem*> Items);
    void Clear();
    // Shows a file row only when Mask AND its condition is not 0; folder rows always show.
    void SetConditionMask(std::uint32_t Mask);
    std::uint32_t ConditionMask() const { return Mask; }
    // Shows only deleted file rows (folder rows always show), beside the condition filter.
    void SetDeletedOnly(bool Value);
    bool DeletedOnly() const { return OnlyDeleted; }
    // The colour deleted items are drawn in.
    static QColor DeletedColour();
    void SetImages(std::vector<QIcon> Images);

    TCustomItem* ItemAt(int Row) const;
    int RowOf(const TCustomItem* Item) const;
    // Rows held, shown or hidden.
    std::size_t ItemCount() const { return AllItems.size(); }
    QString CellText(const TCustomItem& Item, int Column) const;
    // The row of Item drawn anew after its fields changed.
    void RefreshItem(const TCustomItem* Item);
    // In-place edits of the cells the item allows (CellEditable): Edit checks the text and changes the
    // item; false refuses it and the cell keeps what it showed.
    std::function<bool(TCustomItem& Item, int Column, const QString& Text)> Edit;

    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    void Filter();
    // The desktop's name for the type the row asks for.
    QString TypeText(const TItemRow& Row) const;

    std::vector<TColumnInfo> Columns;
    std::vector<TCustomItem*> AllItems;
    std::vector<TCustomItem*> Shown;
    std::uint32_t Mask = 0xF;
    bool OnlyDeleted = false;
    std::vector<QIcon> Images;
    mutable std::map<std::pair<int, std::uint32_t>, QIcon> ConditionPictures; // by image and condition
    QMimeDatabase Types;
};

} // namespace recovery::ui
