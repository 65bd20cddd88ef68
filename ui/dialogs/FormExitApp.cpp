#include "ui/dialogs/FormExitApp.h"

#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace recovery::ui {

TFormExitApp::TFormExitApp(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormExitApp"));
    setWindowTitle(Qs(TR("Exit the application...")));
    auto* layout = new QVBoxLayout(this);
    RadioReboot = new QRadioButton(Qs(TR("Reboot")), this);
    RadioReboot->setObjectName(QStringLiteral("RadioReboot"));
    RadioReboot->setChecked(true);
    RadioShutdown = new QRadioButton(Qs(TR("Shutdown")), this);
    RadioShutdown->setObjectName(QStringLiteral("RadioShutdown"));
    layout->addWidget(RadioReboot);
    layout->addWidget(RadioShutdown);
    auto* box = new QDialogButtonBox(this);
    box->addButton(Qs(TR("&Ok")), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    box->addButton(Qs(TR("&Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFormExitApp::keyPressEvent(QKeyEvent* Event) {
    // F10 closes the dialog and lets the program end without restarting or shutting down anything.
    if (Event->key() == Qt::Key_F10) {
        CloseWithoutAction = true;
        done(QDialog::Rejected);
        return;
    }
    QDialog::keyPressEvent(Event);
}

bool TFormExitApp::StartChosen(IProcessStarter& Processes) {
    const std::vector<std::string> command = {"systemctl",
                                              RadioShutdown->isChecked() ? "poweroff" : "reboot"};
    const Result<void> started = Processes.StartProcess(command, true);
    if (!started.Ok()) {
        LogMsg(Format("TFormExitApp: cannot start systemctl %s: %s", {command[1], started.Error().Message}));
    }
    return started.Ok();
}

bool TFormExitApp::Execute(IProcessStarter& Processes) {
    CloseWithoutAction = false;
    if (exec() == QDialog::Accepted) {
        return StartChosen(Processes);
    }
    return CloseWithoutAction;
}

} // namespace recovery::ui
