// The two-task welcome dialog: "Recover deleted files" and "Search deleted files by file name", with
// Skip and Help! instead of Cancel; otherwise it works as the three-task dialog.
#pragma once

#include "ui/dialogs/WelcomeDialog.h"

namespace recovery::ui {

class TWelcomeDialogStd : public TWelcomeDialog {
    Q_OBJECT

public:
    explicit TWelcomeDialogStd(TMainForm& Main) : TWelcomeDialog(Main, false) {}
};

} // namespace recovery::ui
