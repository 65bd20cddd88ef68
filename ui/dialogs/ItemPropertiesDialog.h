// "Item properties": the name, size and the numbers an item's class has (cluster, MFT entry, MFT entry
// sector, raw sector), edited and written back through the core's checks; a refused value is named and
// the dialog stays open with nothing changed.
#pragma once

#include "core/model/ItemProperties.h"

#include <QDialog>
#include <map>

class QLabel;
class QLineEdit;

namespace recovery {
class IUserInteraction;
}

namespace recovery::ui {

class TItemPropertiesDialog : public QDialog {
    Q_OBJECT

public:
    enum class TRow { Name, Size, Cluster, MFTEntry, MFTEntrySector, RawSector };

    TItemPropertiesDialog(IUserInteraction& Ask, QWidget* Parent);

    // Shows the fields of Item (without blocking); OK writes them back.
    void Load(TCustomItem& Item);
    // Load and wait; true when OK wrote the fields.
    bool Execute(TCustomItem& Item);
    QLineEdit* Field(TRow Row) const { return Fields.at(Row); }
    bool RowShown(TRow Row) const;
    bool Stored() const { return Written; }

protected:
    void accept() override;

private:
    IUserInteraction& Ask;
    TCustomItem* Item = nullptr;
    TItemProperties Shown;
    bool Written = false;
    std::map<TRow, QLineEdit*> Fields;
    std::map<TRow, QLabel*> Labels;
    std::map<TRow, QLabel*> Hints;
};

} // namespace recovery::ui
