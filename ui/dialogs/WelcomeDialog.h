// The welcome dialog of the first start: one click on a task ("Recover deleted files", "Search deleted
// files by file name", the e-mail search) remembers it and opens the drive dialog; when the main window
// reports the opened drive the task is carried out (the core's TWelcomeTasks decides how). The e-mail
// task is offered only where a mail viewer is installed. TWelcomeDialogStd is the two-task form.
#pragma once

#include "core/model/WelcomeTasks.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace recovery::ui {

class TMainForm;

class TWelcomeDialog : public QDialog {
    Q_OBJECT

public:
    explicit TWelcomeDialog(TMainForm& Main) : TWelcomeDialog(Main, true) {}

    // ShowWelcome: the main window off, no task, the dialog shown without blocking.
    void ShowWelcome();
    // The main window opened a drive and built its tree.
    void DriveOpened();
    void TranslateTexts();
    TWelcomeTask PendingTask() const { return Tasks.Pending(); }

protected:
    TWelcomeDialog(TMainForm& Main, bool ThreeTasks);
    void hideEvent(QHideEvent* Event) override;

private:
    void Choose(TWelcomeTask Task);
    void Carry(const std::vector<TWelcomeAction>& Actions);
    QPushButton* AddButton(const char* Name, const char* Text);

    TMainForm& Main;
    bool ThreeTasks;
    TWelcomeTasks Tasks;
    QWidget* ButtonPanel = nullptr;
    QPushButton* ButtonEmail = nullptr;
    QPushButton* ButtonHelp = nullptr;
    std::vector<std::pair<QObject*, const char*>> Texts;
};

} // namespace recovery::ui
