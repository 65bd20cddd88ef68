#include "ui/dialogs/StatusDialog.h"

#include "core/config/Translation.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TStatusDialog::TStatusDialog(IClock& Clock, QWidget* Parent) : QDialog(Parent), TProgressModel(Clock) {
    setObjectName(QStringLiteral("StatusDialog"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Animate1 = new QLabel(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setMinimumWidth(24);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(360);
    top->addWidget(Animate1);
    top->addWidget(Label1, 1);
    layout->addLayout(top);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addWidget(Label4);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    layout->addWidget(ProgressBar1);
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    layout->addWidget(Label5);
    CancelBtn = new QPushButton(Qs(TR("Cancel")), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(CancelBtn, 0, Qt::AlignHCenter);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { Cancel(); });
}

void TStatusDialog::Show() {
    TProgressModel::Show();
    show();
    raise();
    QApplication::processEvents();
}

void TStatusDialog::Hide() {
    TProgressModel::Hide();
    hide();
}

void TStatusDialog::Refresh() {
    setWindowTitle(Qs(Caption()));
    Label1->setText(Qs(Text(1)));
    Label2->setText(Qs(Text(2)));
    Label3->setText(Qs(Text(3)));
    Label4->setText(Qs(Text(4)));
    ProgressBar1->setVisible(ShowsProgress());
    ProgressBar1->setValue(BarPercent());
    Label5->setVisible(ShowsTimeRemaining());
    // While no estimate can be made yet the label says so instead of staying blank.
    Label5->setText(TimeRemainingText().empty() ? Qs(TR("Time remaining: calculating..."))
                                                : Qs(TimeRemainingText()));
    Animate1->setVisible(ShowsAnimation());
    static const char* const Frames[] = {"|", "/", "-", "\\"};
    Animate1->setText(QString::fromLatin1(Frames[static_cast<unsigned>(AnimationFrame()) % 4u]));
    if (isVisible()) {
        QApplication::processEvents();
    }
}

void TStatusDialog::reject() {
    Cancel();
}

void TStatusDialog::closeEvent(QCloseEvent* Event) {
    Cancel();
    Event->ignore();
}

} // namespace recovery::ui
