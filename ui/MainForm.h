// The main window of the desktop program. For now it is the empty frame that the start-up sequence
// creates and the message loop runs on; menus, tree and list join it as their commands are built.
#pragma once

#include <QMainWindow>

namespace recovery::ui {

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* Parent = nullptr);

    // Brings the window to the front when a second copy of the program asks for it.
    void BringToFront();
};

} // namespace recovery::ui
