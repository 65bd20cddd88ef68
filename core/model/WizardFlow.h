// The recovery wizard without widgets: its pages and one step of history, the four flags, which of its
// buttons are enabled, and what each press, each end of a long command and each report of the main
// window asks for, returned as commands the window carries out in order. The wizard owns no recovery
// logic: every command is a main-window command or a mode of the drive dialog.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace recovery {

enum class TWizardPage : std::uint8_t {
    Welcome,              // TabSheet_step1_welcome
    SelectDrive,          // TabSheet_step1_selectdrv
    FindLostDrivesQuick,  // TabSheet_step1_findlostdrivesquick
    FindLostDrivesNormal, // TabSheet_step1_findlostdrivesnormal
    SelectScanDrive,      // TabSheet_step1_selectscandrv
    FindYourFiles,        // TabSheet_step2_findyourfiles
    AfterFindLostData,    // TabSheet_step2_afterfindlostdata
    SelectSave,           // TabSheet_step3_selectsave
};
inline constexpr int WizardPageCount = 8;

enum class TWizardButton : std::uint8_t {
    Start,
    DriveNotListed,
    WrongFormat,
    QuickScan,
    IntensiveScan, // the intensive scan of TabSheet_step1_findlostdrivesnormal
    DriveSelected,
    SearchFiles,      // on TabSheet_step2_findyourfiles
    SaveFiles,        // on TabSheet_step2_findyourfiles
    FindLostData,     // on TabSheet_step2_findyourfiles
    SearchFilesAfter, // on TabSheet_step2_afterfindlostdata
    SaveFilesAfter,   // on TabSheet_step2_afterfindlostdata
    AnotherDrive,     // on TabSheet_step2_afterfindlostdata
    ExitWizard,       // on TabSheet_step3_selectsave
    Back,
    CloseWizard,
    Help,
};
inline constexpr int WizardButtonCount = 16;

enum class TWizardCommand : std::uint8_t {
    ShowPage,          // show Page() (and take the focus)
    DisableMainWindow, // the main window's commands off
    EnableMainWindow,
    HideOpenDriveItem,             // the main window's open-drive menu item
    ShowOpenDriveItem,             // ... and its wizard button enabled again
    DriveDialogWizardMode,         // the drive dialog restricted and hidden
    DriveDialogNormalMode,         // both pages, scan options, OK and Cancel again
    DriveDialogLogical,            // only the logical page; OK shown; scan options and Cancel hidden; shown
    DriveDialogLogicalAndPhysical, // as DriveDialogLogical with the physical page visible too
    DriveDialogPhysical, // only the physical page, active; scan options, OK and Cancel hidden; shown
    ChooseDrive,         // the main window's open-drive command (the drive dialog)
    DriveDialogOK,       // the drive dialog's OK action
    QuickScan,           // the drive dialog's quick lost-drive scan (long: report with Ended)
    FullScan,            // the drive dialog's intensive lost-drive scan (long)
    Find,                // the main window's find command (long)
    Save,                // the main window's save command (long)
    FindLostData,        // the main window's lost-data scan without the range question (long)
    Help,                // the main window's help command
    ShowWizard,
    HideWizard, // closing: the caller logs "Wizard closed"
};

class TWizardFlow {
public:
    TWizardFlow();

    // ShowWizard: the welcome page, flags cleared, the main window off, the drive dialog restricted.
    std::vector<TWizardCommand> Show();
    // A press of Button; a disabled button, or one whose page is not shown, does nothing.
    std::vector<TWizardCommand> Press(TWizardButton Button);
    // The end of a long command (QuickScan, FullScan, Find, Save, FindLostData) the window ran.
    std::vector<TWizardCommand> Ended(TWizardCommand Command);
    // The main window opened a drive and built its tree.
    std::vector<TWizardCommand> DriveOpened();
    // The main window's lost-data scan ended (also one the wizard did not start).
    void AfterFindLostData();
    // The drive dialog ended with Cancel: while a drive is being chosen and the wizard is open (and the
    // program is not ending), the dialog is shown again. No loop waits for it.
    std::vector<TWizardCommand> DriveDialogRejected(bool Terminating);
    // The drive dialog reports its logical page (On: a drive is listed) or its physical page (On: a
    // device is chosen).
    void EnableLogicalDriveButtons(bool On);
    void EnablePhysicalDriveButtons(bool On);
    // The main window's file list changed; On when something can be saved.
    void EnableSaveButtons(bool On);
    // Closing by the window frame; nothing when the wizard is not open.
    std::vector<TWizardCommand> Close();

    TWizardPage Page() const { return Current; }
    std::optional<TWizardPage> PreviousPage() const { return Previous; }
    bool Enabled(TWizardButton Button) const;
    // The page a button belongs to; Back, CloseWizard and Help are on every page (none).
    static std::optional<TWizardPage> PageOf(TWizardButton Button);
    bool Open() const { return Active && !Closed; }
    bool PhysicalMode() const { return Physical; }
    bool QuickScanDone() const { return QuickDone; }
    bool FullScanDone() const { return FullDone; }
    bool LostDataDone() const { return LostDone; }
    bool ChoosingDrive() const { return Choosing; }

private:
    void GoToPage(TWizardPage Page, std::vector<TWizardCommand>& Out);
    void SetEnabled(TWizardButton Button, bool On) { ButtonOn[static_cast<std::size_t>(Button)] = On; }
    void SetPageButtons(TWizardPage Page, bool On);
    void Logical(std::vector<TWizardCommand>& Out, bool WithPhysical);
    void PhysicalDialog(std::vector<TWizardCommand>& Out);
    void StartDriveChoice(std::vector<TWizardCommand>& Out);

    TWizardPage Current = TWizardPage::Welcome;
    std::optional<TWizardPage> Previous;
    std::array<bool, WizardButtonCount> ButtonOn{};
    bool Physical = false;
    bool QuickDone = false;
    bool FullDone = false;
    bool LostDone = false;
    bool Active = false;
    bool Closed = true;
    bool Choosing = false;
    // The button whose long command runs (it, or its page's buttons, are off until Ended).
    std::optional<TWizardButton> Running;
};

} // namespace recovery
