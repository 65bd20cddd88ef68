#include "ui/dialogs/ClusterDialog.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace recovery::ui {

TClusterDialog::TClusterDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ClusterDialog"));
    setWindowTitle(Qs(TR("Select cluster range")));
    auto* layout = new QVBoxLayout(this);
    auto makeGroup = [this, layout](const char* BarName, const char* EditName, QSlider*& Bar,
                                    QLineEdit*& Edit) {
        auto* group = new QGroupBox(this);
        auto* row = new QHBoxLayout(group);
        Bar = new QSlider(Qt::Horizontal, group);
        Bar->setObjectName(QString::fromLatin1(BarName));
        Bar->setRange(0, BarMax);
        Edit = new QLineEdit(group);
        Edit->setObjectName(QString::fromLatin1(EditName));
        row->addWidget(Bar, 1);
        row->addWidget(Edit);
        layout->addWidget(group);
        return group;
    };
    GroupBox1 = makeGroup("TrackBarStartClus", "EditStartClus", TrackBarStartClus, EditStartClus);
    GroupBox2 = makeGroup("TrackBarEndClus", "EditEndClus", TrackBarEndClus, EditEndClus);
    TrackBarEndClus->setValue(BarMax);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(Qs(TR("Size to scan:")), this));
    LabelSize = new QLabel(this);
    LabelSize->setObjectName(QStringLiteral("LabelSize"));
    sizeRow->addWidget(LabelSize, 1);
    layout->addLayout(sizeRow);
    auto* box = new QDialogButtonBox(this);
    box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    auto* apply = box->addButton(Qs(TR("Apply")), QDialogButtonBox::ApplyRole);
    apply->setObjectName(QStringLiteral("Button1"));
    box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { UpdateSize(); });
    connect(TrackBarStartClus, &QSlider::valueChanged, this,
            [this](int) { BarChanged(TrackBarStartClus, EditStartClus); });
    connect(TrackBarEndClus, &QSlider::valueChanged, this,
            [this](int) { BarChanged(TrackBarEndClus, EditEndClus); });
    connect(EditStartClus, &QLineEdit::textEdited, this, [this](const QString&) { UpdateSize(); });
    connect(EditEndClus, &QLineEdit::textEdited, this, [this](const QString&) { UpdateSize(); });
}

bool TClusterDialog::Execute() {
    ClusCount = LastClus >= FirstClus ? LastClus - FirstClus + 1 : 1;
    Activate();
    if (exec() != QDialog::Accepted) {
        return false;
    }
    TakeResult();
    return true;
}

void TClusterDialog::Activate() {
    ClusCount = LastClus >= FirstClus ? LastClus - FirstClus + 1 : 1;
    GroupBox1->setTitle(Qs(Format(TR("Start cluster (min. %D)"), {FirstClus})));
    GroupBox2->setTitle(Qs(Format(TR("End cluster (max. %D)"), {LastClus})));
    const QSignalBlocker startBlock(TrackBarStartClus);
    const QSignalBlocker endBlock(TrackBarEndClus);
    TrackBarStartClus->setValue(0);
    TrackBarEndClus->setValue(BarMax);
    BarChanged(TrackBarStartClus, EditStartClus);
    BarChanged(TrackBarEndClus, EditEndClus);
    UpdateSize();
}

void TClusterDialog::TakeResult() {
    bool ok = false;
    const uint start = EditStartClus->text().trimmed().toUInt(&ok, 10);
    if (ok) {
        FirstClus = start;
    }
    const uint end = EditEndClus->text().trimmed().toUInt(&ok, 10);
    if (ok) {
        LastClus = end;
    }
}

QString TClusterDialog::SizeText() const {
    return LabelSize->text();
}

void TClusterDialog::BarChanged(QSlider* Bar, QLineEdit* Edit) {
    // While the bars are crossed the fields keep their values.
    if (TrackBarEndClus->value() < TrackBarStartClus->value()) {
        return;
    }
    const double span = ClusCount > 0 ? static_cast<double>(ClusCount - 1) : 0.0;
    const auto value =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(Bar->value()) / BarMax * span)) +
        FirstClus;
    Edit->setText(QString::number(value));
    UpdateSize();
}

void TClusterDialog::UpdateSize() {
    bool startOk = false;
    bool endOk = false;
    const qlonglong start = EditStartClus->text().trimmed().toLongLong(&startOk, 10);
    const qlonglong end = EditEndClus->text().trimmed().toLongLong(&endOk, 10);
    if (!startOk || !endOk) {
        return;
    }
    const double mb = static_cast<double>(end - start + 1) / 1024.0 * BytesPerClus / 1024.0;
    LabelSize->setText(QString::number(std::llround(mb)) + QStringLiteral(" MB"));
}

} // namespace recovery::ui
