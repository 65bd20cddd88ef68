#include "ui/dialogs/FATSelectDialog.h"

#include "core/config/Translation.h"
#include "ui/QtText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TFATSelectDialog::TFATSelectDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FATSelectDialog"));
    setWindowTitle(Qs(TR("Select FAT")));
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(Qs(TR("The data to be read is determined via corresponding clusters from:")), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    ComboBoxFAT = new QComboBox(this);
    ComboBoxFAT->setObjectName(QStringLiteral("ComboBoxFAT"));
    layout->addWidget(ComboBoxFAT);
    auto* note = new QLabel(
        Qs(TR("Note: Select 'no FAT' if data has been deleted or drive has been quick-formatted!")), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    layout->addWidget(note);
    auto* box = new QDialogButtonBox(this);
    box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFATSelectDialog::Prepare() {
    ComboBoxFAT->clear();
    ComboBoxFAT->addItem(Qs(TR("no FAT (consecutive)")));
    for (int copy = 1; copy <= FATCount; ++copy) {
        ComboBoxFAT->addItem(QStringLiteral("FAT %1").arg(copy));
    }
    ComboBoxFAT->setCurrentIndex(FATNo <= FATCount ? FATNo : 0);
}

bool TFATSelectDialog::Execute() {
    Prepare();
    if (exec() != QDialog::Accepted) {
        return false;
    }
    FATNo = static_cast<std::uint8_t>(ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex());
    return true;
}

} // namespace recovery::ui
