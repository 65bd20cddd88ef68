#include "ui/dialogs/SectorDialog.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace recovery::ui {

namespace {

std::optional<std::int64_t> ParseNumber(const QString& Text) {
    bool ok = false;
    const qlonglong value = Text.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

TSectorDialog::TSectorDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("SectorDialog"));
    setWindowTitle(Qs(TR("Select sector range")));
    Layout = new QVBoxLayout(this);
    auto makeGroup = [this](const char* GroupName, const char* BarName, const char* EditName, QSlider*& Bar,
                            QLineEdit*& Edit) {
        auto* group = new QGroupBox(this);
        group->setObjectName(QString::fromLatin1(GroupName));
        auto* row = new QHBoxLayout(group);
        Bar = new QSlider(Qt::Horizontal, group);
        Bar->setObjectName(QString::fromLatin1(BarName));
        Bar->setRange(0, BarMax);
        Edit = new QLineEdit(group);
        Edit->setObjectName(QString::fromLatin1(EditName));
        Edit->setMaximumWidth(160);
        row->addWidget(Bar, 1);
        row->addWidget(Edit);
        Layout->addWidget(group);
        return group;
    };
    GroupBox1 = makeGroup("GroupBox1", "TrackBarStartSec", "EditStartSec", TrackBarStartSec, EditStartSec);
    GroupBox2 = makeGroup("GroupBox2", "TrackBarEndSec", "EditEndSec", TrackBarEndSec, EditEndSec);
    TrackBarEndSec->setValue(50);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(Qs(TR("Size to scan:")), this));
    LabelSize = new QLabel(this);
    LabelSize->setObjectName(QStringLiteral("LabelSize"));
    sizeRow->addWidget(LabelSize, 1);
    Layout->addLayout(sizeRow);
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setWordWrap(true);
    LabelInfo->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    Layout->addWidget(LabelInfo);
    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setAutoDefault(false);
    ApplyButton = box->addButton(Qs(TR("Apply")), QDialogButtonBox::ApplyRole);
    ApplyButton->setObjectName(QStringLiteral("Button1"));
    box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    Layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ApplyButton, &QPushButton::clicked, this, [this] { UpdateSize(); });
    // A typed number is checked when its editing ends, so it can be typed digit by digit.
    connect(EditStartSec, &QLineEdit::editingFinished, this, [this] { StartEdited(EditStartSec->text()); });
    connect(EditEndSec, &QLineEdit::editingFinished, this, [this] { EndEdited(EditEndSec->text()); });
    connect(TrackBarStartSec, &QSlider::valueChanged, this, &TSectorDialog::StartBarMoved);
    connect(TrackBarEndSec, &QSlider::valueChanged, this, &TSectorDialog::EndBarMoved);
}

bool TSectorDialog::Execute() {
    Activate();
    return exec() == QDialog::Accepted;
}

void TSectorDialog::Activate() {
    GroupBox1->setTitle(Qs(TR("Start sector (min. 0)")));
    GroupBox2->setTitle(
        Qs(Format(TR("End sector (max. %D)"), {static_cast<long long>(TotalSec > 0 ? TotalSec - 1 : 0)})));
    LabelInfo->setText(InfoText);
    SetUpRange();
    UpdateSize();
}

void TSectorDialog::SetUpRange() {
    // A range that the caller set upside down is narrowed to its start, so it stays one valid range.
    if (MaxSec < MinSec) {
        MaxSec = MinSec;
    }
    LastStart = MinSec;
    LastEnd = MaxSec;
    LastStartPos = BarPosition(MinSec);
    LastEndPos = BarPosition(MaxSec);
    SetBar(TrackBarStartSec, LastStartPos);
    SetBar(TrackBarEndSec, LastEndPos);
    SetField(EditStartSec, MinSec);
    SetField(EditEndSec, MaxSec);
}

// The bar scale is the whole device; a device of 0 or 1 sector keeps every bar at 0.
int TSectorDialog::BarPosition(std::int64_t Sector) const {
    if (TotalSec <= 1) {
        return 0;
    }
    const double position =
        std::round(static_cast<double>(Sector) * BarMax / static_cast<double>(TotalSec - 1));
    return position < 0 ? 0 : (position > BarMax ? BarMax : static_cast<int>(position));
}

std::int64_t TSectorDialog::SectorAt(int Position) const {
    if (TotalSec <= 1) {
        return 0;
    }
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(Position) / BarMax * static_cast<double>(TotalSec - 1)));
}

std::int64_t TSectorDialog::Start() const {
    return ParseNumber(EditStartSec->text()).value_or(LastStart);
}

std::int64_t TSectorDialog::End() const {
    return ParseNumber(EditEndSec->text()).value_or(LastEnd);
}

QString TSectorDialog::SizeText() const {
    return LabelSize->text();
}

QString TSectorDialog::RangeSizeText(std::int64_t Sectors, std::uint32_t BytesPerSecValue) {
    const double mb = static_cast<double>(Sectors) / 1024.0 * BytesPerSecValue / 1024.0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (mb >= 1000.0) {
        return locale.toString(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    }
    return locale.toString(mb, 'f', 2) + QStringLiteral(" MB");
}

void TSectorDialog::UpdateSize() {
    const std::int64_t count = End() - Start() + 1;
    LabelSize->setText(RangeSizeText(count > 0 ? count : 0, BytesPerSec));
}

void TSectorDialog::SetField(QLineEdit* Edit, std::int64_t Value) {
    Updating = true;
    Edit->setText(QString::number(Value));
    Updating = false;
}

void TSectorDialog::SetBar(QSlider* Bar, int Position) {
    Updating = true;
    Bar->setValue(Position);
    Updating = false;
}

// A start equal to the end is accepted: a range of one sector is a valid choice.
void TSectorDialog::StartEdited(const QString& Text) {
    if (Updating || Text.isEmpty()) {
        return;
    }
    const auto value = ParseNumber(Text);
    if (value && *value >= MinSec && *value <= MaxSec && *value <= End()) {
        LastStart = *value;
        SetBar(TrackBarStartSec, BarPosition(*value));
        UpdateSize();
    } else {
        SetField(EditStartSec, LastStart);
    }
}

void TSectorDialog::EndEdited(const QString& Text) {
    if (Updating || Text.isEmpty()) {
        return;
    }
    const auto value = ParseNumber(Text);
    if (value && *value >= MinSec && *value <= MaxSec && *value >= Start()) {
        LastEnd = *value;
        SetBar(TrackBarEndSec, BarPosition(*value));
        UpdateSize();
    } else {
        SetField(EditEndSec, LastEnd);
    }
}

void TSectorDialog::StartBarMoved(int Position) {
    if (Updating) {
        return;
    }
    if (Position < 3) {
        Position = 0;
        SetBar(TrackBarStartSec, 0);
    }
    const std::int64_t value = SectorAt(Position);
    const std::int64_t end = End();
    if (value >= MinSec && value <= MaxSec && end >= 0 && value <= end) {
        LastStartPos = Position;
        LastStart = value;
        SetField(EditStartSec, value);
        UpdateSize();
    } else {
        SetBar(TrackBarStartSec, LastStartPos);
    }
}

void TSectorDialog::EndBarMoved(int Position) {
    if (Updating) {
        return;
    }
    if (Position > BarMax - 3) {
        Position = BarMax;
        SetBar(TrackBarEndSec, BarMax);
    }
    const std::int64_t value = SectorAt(Position);
    if (value >= MinSec && value <= MaxSec && Start() <= value) {
        LastEndPos = Position;
        LastEnd = value;
        SetField(EditEndSec, value);
        UpdateSize();
    } else {
        SetBar(TrackBarEndSec, LastEndPos);
    }
}

} // namespace recovery::ui
