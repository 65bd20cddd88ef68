// The read/write error question: the message with a warning sign and the five answers Retry, Ignore,
// Abort (also Escape), Retry all and Ignore all. Any other way of closing counts as Retry.
#pragma once

#include "core/startup/UserInteraction.h"

#include <QDialog>

class QLabel;

namespace recovery::ui {

class TRetryAbortIgnoreDlg : public QDialog {
    Q_OBJECT

public:
    explicit TRetryAbortIgnoreDlg(QWidget* Parent = nullptr);

    // Answer codes: 0 Retry, 1 Ignore, 2 Abort, 3 Ignore all, 4 Retry all.
    int Execute(const QString& Message, const QString& Caption);
    static TReadErrorAnswer AnswerOfCode(int Code);

protected:
    void reject() override;

private:
    QLabel* LabelMessage = nullptr;
    int Answer = 0;
};

} // namespace recovery::ui
