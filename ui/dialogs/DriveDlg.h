// The drive selection dialog ("Select drive"): the drives of the drive list on the logical page, the
// devices on the physical page, facts about the selection, and the Drive menu (image files, sessions,
// bad sectors, rescan). OK opens the logical drive in the main window; on the physical page it detects
// the device's drives and runs the quick lost-drive search. The right-hand panel and the Tools menu
// start the quick and the full scan over the selected drive's sectors or a whole device.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace recovery {
class TCustomDrive;
class TDevice;
} // namespace recovery

namespace recovery::ui {

class TMainForm;

class TDriveDlg : public QDialog {
    Q_OBJECT

public:
    explicit TDriveDlg(TMainForm& Main);

    void ShowDriveDialog(bool ShowFindPanel);
    void RefreshTrees();
    void SelectionChanged();
    void UpdateInfo();
    void TranslateTexts();

    void ButtonOKClick();
    void ButtonCancelClick();
    void MenuOpenImagefileClick();
    // Opens the image at GivenPath, or asks for one when none is given; true when it was opened.
    bool OpenImagefile(const std::optional<std::u16string>& GivenPath);
    void MenuSaveImagefileClick();
    void MenuLoadSessionClick();
    void MenuSaveSessionClick();
    void MenuBadSecClick();
    void MenuRescanClick();
    void MenuOptionsClick();
    void SetImageView(bool ImageView);
    // The lost-drive search over the selected drive's sectors or the selected device; with AskRange
    // the sector range dialog comes first. The drives found are listed when the dialog shows again.
    void StartScan(bool AskRange, bool Quick);
    // The right-hand panel is part of the window when ShowFindPanel is set and the OEM allows scans.
    void UpdateWidth();

    TCustomDrive* SelectedLogicalDrive() const;
    TDevice* SelectedDevice() const;
    QString StatusText() const;
    QString MemoText() const;

    // "%f MB" or "%f GB" of a byte count, two decimals.
    static QString SizeText(double Bytes);
    // The proposed session file name for a moment: "Draventa session dd.mm.yyyy  hh.nn".
    static QString SessionFileName(const QDateTime& Moment);

    TCustomDrive* SelectedDrive = nullptr;
    bool ShowFindPanel = false;

    // The wizard's restricted forms of the dialog: Hidden while the wizard shows another page; Logical
    // (and with the physical page too) with OK but without Cancel and the scan options; Physical with
    // the physical page alone and no OK, Cancel or scan options. Normal is the dialog outside the wizard.
    enum class TWizardMode { Normal, Hidden, Logical, LogicalAndPhysical, Physical };
    void SetWizardMode(TWizardMode Mode);
    TWizardMode WizardMode() const { return Mode; }
    // Told after each selection change: the page shown (true: physical) and whether it offers something
    // (a drive listed, a device chosen).
    std::function<void(bool PhysicalPage, bool On)> PageReport;
    // Told when the dialog ended with Cancel.
    std::function<void()> Rejected;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void reject() override;

private:
    QAction* AddItem(QMenu* Menu, const char* Name, const char* Text);
    QString DefaultStatusText() const;
    bool PassesRemovableFilter(const TDevice& Device) const;
    bool FindLostDrivesAllowed() const;
    void SelectDevice(const TDevice* Device);
    void EnableScans(bool Quick, bool Full);
    QWidget* CreateFindPanel();
    std::u16string DocumentsFolder() const;

    TMainForm& Main;
    QTabWidget* PageControl1 = nullptr;
    QTreeWidget* TreeLog = nullptr;
    QTreeWidget* TreePhys = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* LabelDriveInfo = nullptr;
    QLabel* Labelstatus = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonScanOptions = nullptr;
    QPushButton* ButtonQuickScan = nullptr;
    QPushButton* ButtonFullScan = nullptr;
    QWidget* PanelFindingDrives = nullptr;
    QAction* MenuQuickscan = nullptr;
    QAction* MenuFullscanfindformat = nullptr;
    std::vector<std::pair<QLabel*, const char*>> LabelTexts;
    QAction* MenuViewLocaldrives = nullptr;
    QAction* MenuViewImagedrives = nullptr;
    QAction* MenuSaveImagefile = nullptr;
    std::vector<std::pair<QObject*, const char*>> Texts;
    TWizardMode Mode = TWizardMode::Normal;
    bool PhysicalPageAllowed = true;
};

} // namespace recovery::ui
