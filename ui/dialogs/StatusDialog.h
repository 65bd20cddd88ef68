// The Qt progress window of long operations: a view over the core's progress model. It shows the
// caption, four text lines, the bar, the time left and a turning mark, and lets pending events run at
// every refresh so the program stays responsive; Cancel, Escape and closing ask the operation to stop.
#pragma once

#include "core/startup/ProgressModel.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace recovery::ui {

class TStatusDialog : public QDialog, public TProgressModel {
    Q_OBJECT

public:
    explicit TStatusDialog(IClock& Clock, QWidget* Parent = nullptr);

    void Show() override;
    void Hide() override;

    // The button the operation's user presses (tests press it by object name too).
    QPushButton* CancelButton() const { return CancelBtn; }

protected:
    void Refresh() override;
    void reject() override;
    void closeEvent(QCloseEvent* Event) override;

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Animate1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace recovery::ui
