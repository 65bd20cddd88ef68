// The welcome dialogs' tasks without widgets: a button remembers a task and asks for the drive dialog;
// when the main window reports an opened drive the task becomes actions for the window (select the
// Deleted or Searched node, run the find command, start the mail viewer) and is cleared. A task chosen
// before a cancelled drive dialog waits for the next opened drive, whoever opens it.
#pragma once

#include <cstdint>
#include <vector>

namespace recovery {

enum class TWelcomeTask : std::uint8_t { None = 0, RecoverDeleted = 1, SearchByName = 2, SearchEmails = 3 };

enum class TWelcomeAction : std::uint8_t {
    HideDialog,
    OpenDrive,       // the main window's open-drive command
    EnableEmailItem, // the main window's "&Email recovery..." menu item
    FocusTree,
    SelectDeletedNode,
    ExpandDeletedNode,
    SelectSearchedNode,
    RunFind,
    ExpandSearchedNode,
    SelectRootNode,
    EnableMainWindow,
    StartMailViewer, // with the opened drive's mount point
};

// What the window can tell about the drive it opened.
struct TOpenedDrive {
    bool DriveOpenMode = false; // the main window shows a drive
    bool LocalDevice = false;   // the drive lies on a device of this computer, not an image file
    bool HasMountPoint = false; // the system mounted it somewhere
    bool MailViewer = false;    // a mail viewer is installed
};

class TWelcomeTasks {
public:
    // The e-mail task exists only in the three-task dialog.
    explicit TWelcomeTasks(bool EmailTask) : EmailTask(EmailTask) {}

    // ShowWelcome: no task yet.
    void Show() { Task = TWelcomeTask::None; }
    // A task button: remember it, hide the dialog, ask for the drive. None (or the e-mail task in the
    // two-task dialog) only hides it.
    std::vector<TWelcomeAction> Choose(TWelcomeTask Chosen);
    // The main window opened a drive: the remembered task as actions, then no task.
    std::vector<TWelcomeAction> DriveOpened(const TOpenedDrive& Drive);

    TWelcomeTask Pending() const { return Task; }

private:
    bool EmailTask;
    TWelcomeTask Task = TWelcomeTask::None;
};

} // namespace recovery
