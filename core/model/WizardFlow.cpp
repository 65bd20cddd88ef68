#include "core/model/WizardFlow.h"

namespace recovery {

namespace {

using TCommands = std::vector<TWizardCommand>;

bool IsLongCommand(TWizardCommand Command) {
    return Command == TWizardCommand::QuickScan || Command == TWizardCommand::FullScan ||
           Command == TWizardCommand::Find || Command == TWizardCommand::Save ||
           Command == TWizardCommand::FindLostData;
}

} // namespace

TWizardFlow::TWizardFlow() {
    ButtonOn.fill(true);
    SetEnabled(TWizardButton::Back, false);
}

std::optional<TWizardPage> TWizardFlow::PageOf(TWizardButton Button) {
    switch (Button) {
    case TWizardButton::Start:
        return TWizardPage::Welcome;
    case TWizardButton::DriveNotListed:
    case TWizardButton::WrongFormat:
        return TWizardPage::SelectDrive;
    case TWizardButton::QuickScan:
        return TWizardPage::FindLostDrivesQuick;
    case TWizardButton::IntensiveScan:
        return TWizardPage::FindLostDrivesNormal;
    case TWizardButton::DriveSelected:
        return TWizardPage::SelectScanDrive;
    case TWizardButton::SearchFiles:
    case TWizardButton::SaveFiles:
    case TWizardButton::FindLostData:
        return TWizardPage::FindYourFiles;
    case TWizardButton::SearchFilesAfter:
    case TWizardButton::SaveFilesAfter:
    case TWizardButton::AnotherDrive:
        return TWizardPage::AfterFindLostData;
    case TWizardButton::ExitWizard:
        return TWizardPage::SelectSave;
    case TWizardButton::Back:
    case TWizardButton::CloseWizard:
    case TWizardButton::Help:
        break;
    }
    return std::nullopt;
}

bool TWizardFlow::Enabled(TWizardButton Button) const {
    // While a long command runs only closing and help are offered: the flow waits for its end.
    if (Running && Button != TWizardButton::CloseWizard && Button != TWizardButton::Help) {
        return false;
    }
    return ButtonOn[static_cast<std::size_t>(Button)];
}

void TWizardFlow::GoToPage(TWizardPage Page, TCommands& Out) {
    Previous = Current;
    Current = Page;
    SetEnabled(TWizardButton::Back, Page != TWizardPage::SelectDrive && Previous.has_value());
    Out.push_back(TWizardCommand::ShowPage);
}

void TWizardFlow::Logical(TCommands& Out, bool WithPhysical) {
    Physical = false;
    Out.push_back(WithPhysical ? TWizardCommand::DriveDialogLogicalAndPhysical
                               : TWizardCommand::DriveDialogLogical);
}

void TWizardFlow::PhysicalDialog(TCommands& Out) {
    Physical = true;
    Out.push_back(TWizardCommand::DriveDialogPhysical);
}

void TWizardFlow::StartDriveChoice(TCommands& Out) {
    // The open-drive command runs first (it may scan the devices), then the dialog gets its mode.
    Choosing = true;
    Out.insert(Out.end() - 1, TWizardCommand::ChooseDrive);
}

TCommands TWizardFlow::Show() {
    TCommands out;
    Current = TWizardPage::Welcome;
    GoToPage(TWizardPage::Welcome, out);
    Physical = QuickDone = FullDone = LostDone = false;
    Choosing = false;
    Running.reset();
    ButtonOn.fill(true);
    SetEnabled(TWizardButton::Back, false);
    Previous.reset();
    out.push_back(TWizardCommand::HideOpenDriveItem);
    out.push_back(TWizardCommand::DriveDialogWizardMode);
    out.push_back(TWizardCommand::ShowWizard);
    out.push_back(TWizardCommand::DisableMainWindow);
    Active = true;
    Closed = false;
    return out;
}

TCommands TWizardFlow::Press(TWizardButton Button) {
    TCommands out;
    if (!Open() || !Enabled(Button)) {
        return out;
    }
    if (const std::optional<TWizardPage> page = PageOf(Button); page && *page != Current) {
        return out;
    }
    switch (Button) {
    case TWizardButton::Start:
        GoToPage(TWizardPage::SelectDrive, out);
        Logical(out, false);
        StartDriveChoice(out);
        break;
    case TWizardButton::DriveNotListed:
        if (Physical) {
            break;
        }
        SetEnabled(TWizardButton::QuickScan, false);
        QuickDone = false;
        LostDone = false;
        GoToPage(TWizardPage::FindLostDrivesQuick, out);
        PhysicalDialog(out);
        break;
    case TWizardButton::QuickScan:
        SetEnabled(Button, false);
        Running = Button;
        out.push_back(TWizardCommand::QuickScan);
        break;
    case TWizardButton::IntensiveScan:
    case TWizardButton::WrongFormat:
        SetEnabled(Button, false);
        Running = Button;
        out.push_back(TWizardCommand::FullScan);
        break;
    case TWizardButton::DriveSelected:
        // The page changes when the main window reports the opened drive: OK on the physical page opens
        // none.
        out.push_back(TWizardCommand::DriveDialogOK);
        break;
    case TWizardButton::SearchFiles:
    case TWizardButton::SearchFilesAfter:
        Running = Button;
        out.push_back(TWizardCommand::Find);
        break;
    case TWizardButton::SaveFiles:
    case TWizardButton::SaveFilesAfter:
        // After the lost-data scan too the files are saved before the last page.
        Running = Button;
        out.push_back(TWizardCommand::Save);
        break;
    case TWizardButton::FindLostData:
        Running = Button;
        out.push_back(TWizardCommand::FindLostData);
        break;
    case TWizardButton::AnotherDrive:
        Logical(out, false);
        GoToPage(TWizardPage::SelectDrive, out);
        Choosing = true;
        out.insert(out.begin(), TWizardCommand::ChooseDrive);
        break;
    case TWizardButton::ExitWizard:
    case TWizardButton::CloseWizard:
        return Close();
    case TWizardButton::Help:
        out.push_back(TWizardCommand::Help);
        break;
    case TWizardButton::Back: {
        SetEnabled(TWizardButton::Back, false);
        const std::optional<TWizardPage> target = Previous;
        if (!target) {
            break;
        }
        switch (*target) {
        case TWizardPage::SelectDrive:
            GoToPage(*target, out);
            Logical(out, false);
            StartDriveChoice(out);
            break;
        case TWizardPage::FindYourFiles:
        case TWizardPage::SelectSave:
        case TWizardPage::AfterFindLostData:
            GoToPage(*target, out);
            break;
        case TWizardPage::FindLostDrivesQuick:
        case TWizardPage::FindLostDrivesNormal:
            PhysicalDialog(out);
            GoToPage(*target, out);
            break;
        case TWizardPage::Welcome:
        case TWizardPage::SelectScanDrive:
            break;
        }
        // One step back only.
        Previous.reset();
        SetEnabled(TWizardButton::Back, false);
        break;
    }
    }
    return out;
}

TCommands TWizardFlow::Ended(TWizardCommand Command) {
    TCommands out;
    if (!IsLongCommand(Command) || !Running) {
        return out;
    }
    const TWizardButton button = *Running;
    Running.reset();
    if (!Open()) {
        return out;
    }
    switch (Command) {
    case TWizardCommand::QuickScan:
        QuickDone = true;
        SetEnabled(TWizardButton::IntensiveScan, false);
        SetEnabled(TWizardButton::QuickScan, true);
        Logical(out, true);
        GoToPage(TWizardPage::FindLostDrivesNormal, out);
        break;
    case TWizardCommand::FullScan:
        SetEnabled(button, true);
        FullDone = true;
        Logical(out, false);
        GoToPage(TWizardPage::SelectScanDrive, out);
        break;
    case TWizardCommand::Save:
        GoToPage(TWizardPage::SelectSave, out);
        break;
    case TWizardCommand::FindLostData:
        LostDone = true;
        GoToPage(TWizardPage::AfterFindLostData, out);
        break;
    default:
        break;
    }
    return out;
}

TCommands TWizardFlow::DriveOpened() {
    TCommands out;
    if (!Open()) {
        return out;
    }
    Choosing = false;
    GoToPage(TWizardPage::FindYourFiles, out);
    SetEnabled(TWizardButton::SaveFiles, false);
    return out;
}

void TWizardFlow::AfterFindLostData() {
    LostDone = true;
}

TCommands TWizardFlow::DriveDialogRejected(bool Terminating) {
    if (!Open() || !Choosing || Terminating) {
        return {};
    }
    return {TWizardCommand::ChooseDrive};
}

void TWizardFlow::EnableLogicalDriveButtons(bool On) {
    SetEnabled(TWizardButton::QuickScan, false);
    SetEnabled(TWizardButton::IntensiveScan, On);
    SetEnabled(TWizardButton::DriveSelected, On);
    SetEnabled(TWizardButton::WrongFormat, On);
}

void TWizardFlow::EnablePhysicalDriveButtons(bool On) {
    SetEnabled(TWizardButton::QuickScan, On);
    SetEnabled(TWizardButton::IntensiveScan, On);
    SetEnabled(TWizardButton::DriveSelected, false);
}

void TWizardFlow::EnableSaveButtons(bool On) {
    SetEnabled(TWizardButton::SaveFiles, On);
    SetEnabled(TWizardButton::SaveFilesAfter, On);
}

TCommands TWizardFlow::Close() {
    if (!Open()) {
        return {};
    }
    Active = false;
    Closed = true;
    Choosing = false;
    Running.reset();
    return {TWizardCommand::ShowOpenDriveItem, TWizardCommand::DriveDialogNormalMode,
            TWizardCommand::HideWizard, TWizardCommand::EnableMainWindow};
}

} // namespace recovery
