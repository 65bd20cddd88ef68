#include "core/model/WelcomeTasks.h"

namespace recovery {

std::vector<TWelcomeAction> TWelcomeTasks::Choose(TWelcomeTask Chosen) {
    if (Chosen == TWelcomeTask::None || (Chosen == TWelcomeTask::SearchEmails && !EmailTask)) {
        return {TWelcomeAction::HideDialog};
    }
    Task = Chosen;
    return {TWelcomeAction::HideDialog, TWelcomeAction::OpenDrive};
}

std::vector<TWelcomeAction> TWelcomeTasks::DriveOpened(const TOpenedDrive& Drive) {
    std::vector<TWelcomeAction> out;
    const TWelcomeTask task = Task;
    Task = TWelcomeTask::None;
    if (EmailTask && Drive.MailViewer) {
        out.push_back(TWelcomeAction::EnableEmailItem);
    }
    if (!Drive.DriveOpenMode) {
        return out;
    }
    switch (task) {
    case TWelcomeTask::RecoverDeleted:
        out.insert(out.end(), {TWelcomeAction::FocusTree, TWelcomeAction::SelectDeletedNode,
                               TWelcomeAction::ExpandDeletedNode});
        break;
    case TWelcomeTask::SearchByName:
        out.insert(out.end(), {TWelcomeAction::FocusTree, TWelcomeAction::SelectSearchedNode,
                               TWelcomeAction::RunFind, TWelcomeAction::ExpandSearchedNode});
        break;
    case TWelcomeTask::SearchEmails:
        out.insert(out.end(), {TWelcomeAction::FocusTree, TWelcomeAction::SelectRootNode,
                               TWelcomeAction::EnableMainWindow});
        // The mail viewer gets the folder the drive is mounted on; an image file has none to give.
        if (Drive.LocalDevice && Drive.HasMountPoint && Drive.MailViewer) {
            out.push_back(TWelcomeAction::StartMailViewer);
        }
        break;
    case TWelcomeTask::None:
        break;
    }
    return out;
}

} // namespace recovery
