// The welcome dialogs' tasks: a button remembers its task and asks for the drive dialog, the task waits
// through a cancelled dialog until a drive is opened, becomes the window's actions then and is cleared.
#include "core/model/WelcomeTasks.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

using A = TWelcomeAction;
using T = TWelcomeTask;

TOpenedDrive OpenLocal() {
    TOpenedDrive drive;
    drive.DriveOpenMode = true;
    drive.LocalDevice = true;
    drive.HasMountPoint = true;
    drive.MailViewer = true;
    return drive;
}

TEST(WelcomeTasksTest, EachTaskBecomesItsActionsAtTheOpenedDrive) {
    struct TCase {
        T Task;
        TOpenedDrive Drive;
        std::vector<A> Actions;
    };
    TOpenedDrive image = OpenLocal();
    image.LocalDevice = false;
    TOpenedDrive unmounted = OpenLocal();
    unmounted.HasMountPoint = false;
    TOpenedDrive noViewer = OpenLocal();
    noViewer.MailViewer = false;
    TOpenedDrive closed = OpenLocal();
    closed.DriveOpenMode = false;
    const TCase cases[] = {
        {T::RecoverDeleted,
         OpenLocal(),
         {A::EnableEmailItem, A::FocusTree, A::SelectDeletedNode, A::ExpandDeletedNode}},
        {T::SearchByName,
         OpenLocal(),
         {A::EnableEmailItem, A::FocusTree, A::SelectSearchedNode, A::RunFind, A::ExpandSearchedNode}},
        {T::SearchEmails,
         OpenLocal(),
         {A::EnableEmailItem, A::FocusTree, A::SelectRootNode, A::EnableMainWindow, A::StartMailViewer}},
        {T::SearchEmails, image, {A::EnableEmailItem, A::FocusTree, A::SelectRootNode, A::EnableMainWindow}},
        {T::SearchEmails,
         unmounted,
         {A::EnableEmailItem, A::FocusTree, A::SelectRootNode, A::EnableMainWindow}},
        {T::SearchEmails, noViewer, {A::FocusTree, A::SelectRootNode, A::EnableMainWindow}},
        {T::RecoverDeleted, closed, {A::EnableEmailItem}},
        {T::None, OpenLocal(), {A::EnableEmailItem}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.Task));
        TWelcomeTasks tasks(true);
        tasks.Show();
        if (test.Task != T::None) {
            EXPECT_EQ(tasks.Choose(test.Task), (std::vector<A>{A::HideDialog, A::OpenDrive}));
        }
        EXPECT_EQ(tasks.Pending(), test.Task);
        EXPECT_EQ(tasks.DriveOpened(test.Drive), test.Actions);
        EXPECT_EQ(tasks.Pending(), T::None) << "cleared in every case";
        EXPECT_EQ(tasks.DriveOpened(OpenLocal()), std::vector<A>{A::EnableEmailItem}) << "done once";
    }
}

TEST(WelcomeTasksTest, ATaskWaitsThroughACancelledDriveDialog) {
    TWelcomeTasks tasks(false);
    tasks.Show();
    tasks.Choose(T::SearchByName);
    // The drive dialog was cancelled: nothing reports a drive, the task stays.
    EXPECT_EQ(tasks.Pending(), T::SearchByName);
    // Later a drive is opened by other means: the task is carried out then, and cleared.
    const std::vector<A> actions = tasks.DriveOpened(OpenLocal());
    EXPECT_EQ(actions,
              (std::vector<A>{A::FocusTree, A::SelectSearchedNode, A::RunFind, A::ExpandSearchedNode}))
        << "the two-task dialog has no e-mail item to enable";
    EXPECT_EQ(tasks.Pending(), T::None);
}

TEST(WelcomeTasksTest, TheTwoTaskDialogHasNoEmailTaskAndShowForgetsATask) {
    TWelcomeTasks tasks(false);
    EXPECT_EQ(tasks.Choose(T::SearchEmails), std::vector<A>{A::HideDialog});
    EXPECT_EQ(tasks.Pending(), T::None);
    EXPECT_EQ(tasks.Choose(T::None), std::vector<A>{A::HideDialog}) << "Skip";
    tasks.Choose(T::RecoverDeleted);
    tasks.Show();
    EXPECT_EQ(tasks.Pending(), T::None);
}

} // namespace
} // namespace recovery
