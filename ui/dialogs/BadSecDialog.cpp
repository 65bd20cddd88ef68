#include "ui/dialogs/BadSecDialog.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace recovery::ui {

TBadSecDialog::TBadSecDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("BadSecDialog"));
    setWindowTitle(Qs(TR("Input sectors to skip")));
    auto* layout = new QVBoxLayout(this);
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(new QLabel(Qs(TR("Drive:")), this));
    LabelDrive = new QLabel(this);
    LabelDrive->setObjectName(QStringLiteral("LabelDrive"));
    driveRow->addWidget(LabelDrive, 1);
    layout->addLayout(driveRow);
    CheckAutoAdd = new QCheckBox(Qs(TR("Automatically add  bad sectors detected to table")), this);
    CheckAutoAdd->setObjectName(QStringLiteral("CheckAutoAdd"));
    layout->addWidget(CheckAutoAdd);
    Table = new QTableWidget(0, 2, this);
    Table->setObjectName(QStringLiteral("TableBadSec"));
    Table->setHorizontalHeaderLabels({Qs(TR("From:")), Qs(TR("To:"))});
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Table);
    auto* form = new QFormLayout;
    EditFrom = new QLineEdit(this);
    EditFrom->setObjectName(QStringLiteral("EditFrom"));
    EditTo = new QLineEdit(this);
    EditTo->setObjectName(QStringLiteral("EditTo"));
    form->addRow(Qs(TR("From:")), EditFrom);
    form->addRow(Qs(TR("To:")), EditTo);
    layout->addLayout(form);
    auto* edit = new QHBoxLayout;
    auto* add = new QPushButton(Qs(TR("&Add")), this);
    add->setObjectName(QStringLiteral("ButtonAdd"));
    auto* remove = new QPushButton(Qs(TR("&Delete")), this);
    remove->setObjectName(QStringLiteral("ButtonDelete"));
    auto* apply = new QPushButton(Qs(TR("Apply")), this);
    apply->setObjectName(QStringLiteral("ButtonApply"));
    edit->addWidget(add);
    edit->addWidget(remove);
    edit->addWidget(apply);
    layout->addLayout(edit);
    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel = box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &TBadSecDialog::AddRow);
    connect(remove, &QPushButton::clicked, this, &TBadSecDialog::DeleteRow);
    connect(apply, &QPushButton::clicked, this, &TBadSecDialog::ApplyRow);
    connect(Table, &QTableWidget::itemSelectionChanged, this, &TBadSecDialog::RowSelected);
}

std::optional<std::int64_t> TBadSecDialog::ParseSector(const QString& Text) {
    bool ok = false;
    const qlonglong value = Text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

void TBadSecDialog::Load(const TDevice& Device) {
    LabelDrive->setText(Qs(Device.Name));
    CheckAutoAdd->setChecked(Device.UseBadSecList);
    Table->setRowCount(0);
    for (const TBadRange& range : Device.BadSecList) {
        const int row = Table->rowCount();
        Table->insertRow(row);
        Table->setItem(row, 0, new QTableWidgetItem(QString::number(range.FirstSec)));
        Table->setItem(row, 1, new QTableWidgetItem(QString::number(range.LastSec)));
    }
}

void TBadSecDialog::Store(TDevice& Device) const {
    Device.UseBadSecList = CheckAutoAdd->isChecked();
    Device.ClearBadSecList();
    for (int row = 0; row < Table->rowCount(); ++row) {
        const QTableWidgetItem* from = Table->item(row, 0);
        const QTableWidgetItem* to = Table->item(row, 1);
        const auto first = from != nullptr ? ParseSector(from->text()) : std::nullopt;
        const auto last = to != nullptr ? ParseSector(to->text()) : std::nullopt;
        if (first && last && *last >= *first) {
            Device.BadSecList.push_back({*first, *last});
        }
    }
}

bool TBadSecDialog::Execute(TDevice& Device) {
    Load(Device);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    Store(Device);
    return true;
}

void TBadSecDialog::AddRow() {
    const auto first = ParseSector(EditFrom->text());
    const auto last = ParseSector(EditTo->text());
    if (!first || !last || *last < *first) {
        return;
    }
    const int row = Table->rowCount();
    Table->insertRow(row);
    Table->setItem(row, 0, new QTableWidgetItem(QString::number(*first)));
    Table->setItem(row, 1, new QTableWidgetItem(QString::number(*last)));
    Table->selectRow(row);
}

void TBadSecDialog::ApplyRow() {
    const int row = Table->currentRow();
    const auto first = ParseSector(EditFrom->text());
    const auto last = ParseSector(EditTo->text());
    if (row < 0 || !first || !last || *last < *first) {
        return;
    }
    Table->item(row, 0)->setText(QString::number(*first));
    Table->item(row, 1)->setText(QString::number(*last));
}

void TBadSecDialog::DeleteRow() {
    const int row = Table->currentRow();
    if (row >= 0) {
        Table->removeRow(row);
    }
}

void TBadSecDialog::RowSelected() {
    const int row = Table->currentRow();
    if (row < 0 || Table->item(row, 0) == nullptr || Table->item(row, 1) == nullptr) {
        return;
    }
    EditFrom->setText(Table->item(row, 0)->text());
    EditTo->setText(Table->item(row, 1)->text());
}

} // namespace recovery::ui
