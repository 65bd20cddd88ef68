#include "ui/MainForm.h"

namespace recovery::ui {

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("MainForm"));
    resize(800, 600);
}

void TMainForm::BringToFront() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

} // namespace recovery::ui
