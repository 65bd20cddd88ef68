#include "ui/dialogs/DriveInfoDialog.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TDriveInfoDialog::TDriveInfoDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("DriveInfoDialog"));
    setWindowTitle(Qs(TR("Drive Info")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto makeField = [this, form](const char* Name, const std::u16string& Label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(Name));
        edit->setReadOnly(true);
        form->addRow(Qs(Label), edit);
        return edit;
    };
    EditName = makeField("EditName", TR("Drive:"));
    EditCyl = makeField("EditCyl", TR("Physical cylinders:"));
    EditHeads = makeField("EditHeads", TR("Physical heads:"));
    EditSecPerTrk = makeField("EditSecPerTrk", TR("Physical sectors per track:"));
    EditSectors = makeField("EditSectors", TR("Physical sectors:"));
    EditBytesPerSec = makeField("EditBytesPerSec", TR("Bytes in a sector:"));
    layout->addLayout(form);
    auto* ok = new QPushButton(Qs(TR("OK")), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TDriveInfoDialog::Fill(const TDevice& Device) {
    EditName->setText(Qs(Device.Name));
    EditCyl->setText(Qs(Format(u"%D", {Device.TracksPerHead})));
    EditHeads->setText(Qs(Format(u"%D", {Device.Heads})));
    EditSecPerTrk->setText(Qs(Format(u"%D", {Device.SecPerTrack})));
    EditSectors->setText(Qs(Format(u"%D", {static_cast<long long>(Device.TotalSec)})));
    EditBytesPerSec->setText(Qs(Format(u"%D", {static_cast<unsigned>(Device.BytesPerSec)})));
}

bool TDriveInfoDialog::Execute(const TDevice& Device) {
    Fill(Device);
    // OK is both the default and the cancel button: Escape closes with OK too.
    exec();
    return true;
}

} // namespace recovery::ui
