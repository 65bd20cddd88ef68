#include "ui/dialogs/RetryAbortIgnoreDlg.h"

#include "core/config/Translation.h"
#include "ui/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace recovery::ui {

TRetryAbortIgnoreDlg::TRetryAbortIgnoreDlg(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("RetryAbortIgnoreDlg"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setWordWrap(true);
    LabelMessage->setMinimumWidth(320);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(LabelMessage, 1);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    struct TButton {
        const char* Name;
        std::u16string Text;
        int Code;
    };
    const TButton list[] = {{"RetryBtn", TR("&Retry"), 0},
                            {"IgnoreBtn", TR("&Ignore"), 1},
                            {"AbortBtn", TR("&Abort"), 2},
                            {"RetryAllBtn", TR("Retry &all"), 4},
                            {"IgnoreAllBtn", TR("Ignore a&ll"), 3}};
    for (const TButton& entry : list) {
        auto* button = new QPushButton(Qs(entry.Text), this);
        button->setObjectName(QString::fromLatin1(entry.Name));
        button->setAutoDefault(false);
        const int code = entry.Code;
        connect(button, &QPushButton::clicked, this, [this, code] {
            Answer = code;
            done(QDialog::Accepted);
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

int TRetryAbortIgnoreDlg::Execute(const QString& Message, const QString& Caption) {
    setWindowTitle(Caption);
    LabelMessage->setText(Message);
    Answer = 0;
    exec();
    return Answer;
}

void TRetryAbortIgnoreDlg::reject() {
    // Escape is Abort; the window's close button stays Retry, the answer of any other way out.
    Answer = 2;
    QDialog::reject();
}

TReadErrorAnswer TRetryAbortIgnoreDlg::AnswerOfCode(int Code) {
    switch (Code) {
    case 1:
        return TReadErrorAnswer::Ignore;
    case 2:
        return TReadErrorAnswer::Abort;
    case 3:
        return TReadErrorAnswer::IgnoreAll;
    case 4:
        return TReadErrorAnswer::RetryAll;
    default:
        return TReadErrorAnswer::Retry;
    }
}

} // namespace recovery::ui
