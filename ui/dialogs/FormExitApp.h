// The exit dialog ("Exit the application..."), shown on closing only when the OEM configuration asks
// for it: restart or shut the machine down through the process port, F10 to close without either,
// Cancel to keep the program running.
#pragma once

#include <QDialog>

class QRadioButton;

namespace recovery {
class IProcessStarter;
}

namespace recovery::ui {

class TFormExitApp : public QDialog {
    Q_OBJECT

public:
    explicit TFormExitApp(QWidget* Parent = nullptr);

    // Shows the dialog; true when the program may close.
    bool Execute(IProcessStarter& Processes);
    // The OK step: starts "systemctl reboot" or "systemctl poweroff"; true when it was started.
    bool StartChosen(IProcessStarter& Processes);

    QRadioButton* RadioReboot = nullptr;
    QRadioButton* RadioShutdown = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    bool CloseWithoutAction = false;
};

} // namespace recovery::ui
