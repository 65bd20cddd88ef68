// The main window: it owns the device and drive lists for the run, shows the current drive as a folder
// tree and a file list (read lazily through the progress window), carries the menus, the left tool bar
// and the status bar, and turns commands into calls of the core. While an operation runs its commands
// are disabled, and closing asks the operation to cancel instead of freeing what it uses.
#pragma once

#include "core/diskio/DeviceList.h"
#include "core/model/DriveList.h"
#include "ui/QtFileTypeNames.h"

#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPrinter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QActionGroup;

namespace recovery {
class TProgramContext;
class TCustomDirectory;
class TCustomItem;
class IUserInteraction;
} // namespace recovery

namespace recovery::ui {

class TDirectoryTreeModel;
class TItemListModel;
class TStatusDialog;
class TDriveDlg;
class TFindDialog;
class TQtUserInteraction;
class THelpWindow;
class TWipeform;
class TViewCommands;
class TWizardDialog;
class TWelcomeDialog;
class TWelcomeDialogStd;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(TProgramContext& Program, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // Brings the window to the front when a second copy of the program asks for it.
    void BringToFront();

    // The first activation's steps (language, captions, notices); runs once.
    void FirstActivation();
    void SetMode(int Value);
    void ApplyOptions();
    void SetViewStyle(int Style);
    void ComposeCaption();
    // After a language switch: Qt's catalogue and locale follow, the choice is stored, texts are shown anew.
    void LanguageChanged();
    // "Language...": the language dialog; the choice is stored for the next start.
    void ChooseLanguage();

    // Browsing.
    bool ScanDevices();
    void OpenDrive();
    // Opens an image file through the drive dialog: Path, or the one the user chooses when it is empty.
    void OpenImageFile(const QString& Path);
    // The folder file dialogs start in: the one last used, else the documents folder.
    QString StartFolder() const;
    // Keeps the folder of Path (Path itself when IsFolder) as the last used one, stored at once.
    void RememberFolder(const QString& Path, bool IsFolder);
    void OpenSelectedDrive(TCustomDrive* Drive);
    void ClearTrees();
    void LoadTree();
    void ShowDirectory(TCustomDirectory* Directory);
    // Reads the folder at the tree index when it was not read yet (the lazy expansion).
    void ExpandNode(const QModelIndex& Index);
    void ApplyConditionFilter();
    // Sizes the list's columns to what the shown folder holds; the name column takes the rest.
    void FitListColumns();
    // The bytes of Directory's files, with Below those of every folder read below it too.
    static long long FileBytes(const TCustomDirectory& Directory, bool Below);
    // "1,235 KB": a byte count in kilobytes, rounded up.
    static QString KiloBytesText(long long Bytes);
    void ConditionItemToggled();
    void SortBy(int Column);
    void SetSortAscending(bool Ascending);
    void UpdateCommands();
    void UpdateStatusTexts();
    void GoToParentFolder();
    void OpenListRow(const QModelIndex& Index);
    // The items selected in the list, or the folder selected in the tree when the list has none.
    std::vector<TCustomItem*> SelectedItems() const;

    // Commands of this window.
    // Saves the selection into a folder the user chooses.
    void SaveData();
    // Saves the one selected file into a folder the user chooses, then opens it as the view fallback
    // does (ViewCommands): never a file that could run as a program.
    void SaveAndView();
    TViewCommands& ViewCommands() const { return *ViewCmds; }
    // True for a file whose name, type or first bytes say it could run as a program.
    static bool IsExecutableFile(const QString& Path);
    void ShowOptions();
    // "Find...": the find dialog for the current drive, without blocking; the window's commands stay off
    // until it ends, then the Searched node shows the hits.
    void FindFiles();
    TFindDialog* FindDialog() const { return FindDlg; }
    // "Save file list...": the file list report of the folder selected in the tree, into a new UTF-8
    // text file the user names (never on the disk being recovered).
    void SaveFileList();
    void ShowDriveInfo();
    // "Find lost data...": the current drive's lost-data search (the cluster range asked first with
    // AskRange); Lost and Other Lost show what it found.
    void FindLostData(bool AskRange);
    // Wipe: the selected existing files and folders of a mounted partition are overwritten and removed
    // after the user's confirmation; the report window follows. Images and unmounted volumes are refused.
    void Wipe();
    // The wipe run itself, after the checks and the confirmation: Items of the current drive, whose
    // volume is mounted at MountPoint, into a new report window (not shown yet).
    std::unique_ptr<TWipeform> RunWipe(const std::filesystem::path& MountPoint,
                                       const std::vector<TCustomItem*>& Items);
    void SelectAll();
    void InvertSelection();
    void Help();
    void OpenWebSite();
    // Shows a page of the help folder ("english\\userguide.htm#start"): in the desktop's browser, or in
    // the program's own help window when the desktop has no program for web pages.
    void ShowHelpPage(const std::u16string& Page);
    // Whether the desktop has a program for a MIME type or "x-scheme-handler/<scheme>"; tests replace it.
    std::function<bool(const QString& Type)> DesktopHandler;
    bool HasDesktopHandler(const QString& Type) const;
    THelpWindow* HelpWindow() const { return HelpView; }

    // Commands of MainFormCommands.cpp.
    // "Rename...": the in-place edit of the focused row's name (the folder's in the tree).
    void RenameItem();
    // The end of an in-place edit of Item's Column (0: the name): checked, then stored; a refusal is
    // shown and leaves the item as it was (false).
    bool EditCell(TCustomItem& Item, int Column, const QString& Text);
    // "Properties...": the item properties dialog of the focused row.
    void ShowProperties();
    // "Print file list...": the file list report on a printer, landscape, in a fixed-pitch font.
    void PrintFileList();
    // Asks for the printer (the print dialog); tests set up a PDF file instead.
    std::function<bool(QPrinter& Printer)> PrinterQuestion;
    void ShowSystemInfo();
    void ShowAbout();
    // "Update Now": the branding plug-in's update.
    void UpdateNow();
    // A click on the logo picture: the product's web site, when it is an http or https address.
    void OpenLogoAddress();
    // "Email recovery...": the mail viewer with the removable-only switch and the language.
    void EmailRecovery();
    // The installed mail viewer (program folder + "mailviewerpath"), or none.
    std::optional<std::filesystem::path> MailViewer() const;
    // True when e-mail recovery is on and its viewer installed: mailbox files go to it.
    bool MailRecoveryOn() const;
    // Starts the mail viewer on a mailbox file (a copy the program made); false when none started.
    bool StartMailViewerFor(const std::filesystem::path& Mailbox);
    // The wizard, or the welcome dialog the configuration asks for.
    void StartWizard();
    // "Launch Wizard" and the wizard button.
    void LaunchWizard();
    TWizardDialog* Wizard() const { return WizardDlg; }
    TWelcomeDialog* Welcome() const { return WelcomeDlg; }
    TWelcomeDialogStd* WelcomeStd() const { return WelcomeStdDlg; }
    // True once closing was asked for while an operation ran.
    bool Closing() const { return CloseRequested; }

    // The window state around one long operation: commands off, the cancel request on closing.
    class TOperation {
    public:
        explicit TOperation(TMainForm& Form);
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;

    private:
        TMainForm& Form;
    };
    bool OperationRunning() const { return OperationDepth > 0; }
    // Enables or disables every command of the window (menus, tool bars, trees).
    void SetCommandsEnabled(bool Enabled);

    // "C:\...\Final": a path cut at its separators to at most MaxLen characters where possible.
    static QString ShortenPath(const QString& Path, int MaxLen);

    TProgramContext& Program;
    TDeviceList DeviceList;
    TDriveList DriveList;
    TCustomDrive* CurrentDrive = nullptr;
    TDevice* CurrentDevice = nullptr;
    std::uint32_t ConditionMask = 15;
    int SortColumn = 0;
    bool SortAscending = true;
    int ViewStyle = 2;
    int Mode = 1;
    bool DeviceScanPending = true;
    bool Activated = false;
    QString ProductCaption;
    // The image the command line names; the first activation opens it after its own steps.
    QString StartImage;

    IUserInteraction& Interaction();
    TStatusDialog* StatusDialog() const { return Status; }
    TDriveDlg* DriveDialog() const { return DriveDlg; }
    TDirectoryTreeModel* TreeModel() const { return LeftModel; }
    TItemListModel* ListModel() const { return RightModel; }
    QTreeView* TreeLeftView() const { return TreeLeft; }
    QTreeView* TreeRightView() const { return TreeRight; }
    QAction* Action(const char* Name) const;
    QString StatusText(int Panel) const;
    QString ListHeaderText() const;
    // The folder for temporary copies (mode 0700, a name nobody can guess).
    QString PrivateTempFolder();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void ApplyOemSettings();
    void TranslateTexts();
    void HideEmptyMenus();
    void LoadImages();
    void UpdateMemoryText();
    void TreeLeftSelectionChanged();
    bool QueryClose();
    void CreateFindDialog();
    // The dialogs and handlers of MainFormCommands.cpp.
    void CreateCommandDialogs();
    // After a drive was opened: the wizard and the welcome dialogs carry on.
    void ReportDriveOpened();
    // Whether the configuration offers any of the wizard and the two welcome dialogs.
    bool WizardOffered() const;
    // After a search: the Searched node rebuilt, selected and shown, the commands on again.
    void ShowSearched();
    QAction* AddAction(QMenu* Menu, const char* Name, const char* Text, const QKeySequence& Shortcut = {});
    void SetPictureOf(QWidget* Control, const std::string& FileName, const QString& ThemeName = QString());

    std::unique_ptr<TQtUserInteraction> OwnInteraction;
    TQtFileTypeNames FileTypeNames;
    TStatusDialog* Status = nullptr;
    TDriveDlg* DriveDlg = nullptr;
    THelpWindow* HelpView = nullptr;
    TFindDialog* FindDlg = nullptr;
    TWizardDialog* WizardDlg = nullptr;
    TWelcomeDialog* WelcomeDlg = nullptr;
    TWelcomeDialogStd* WelcomeStdDlg = nullptr;
    TDirectoryTreeModel* LeftModel = nullptr;
    TItemListModel* RightModel = nullptr;
    QTreeView* TreeLeft = nullptr;
    QTreeView* TreeRight = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QWidget* BrowserPage = nullptr;
    QWidget* DummyPage = nullptr;
    QWidget* LeftToolbar = nullptr;
    QWidget* Toolbar1 = nullptr;
    QLabel* ElHeader1 = nullptr;
    QLabel* ElHeader2 = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* StartHint = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    std::map<std::string, QToolButton*> Buttons;
    std::map<std::string, std::string> TextOf; // object name -> English text (translated when shown)
    std::vector<QAction*> Actions;
    std::vector<QMenu*> Menus;
    std::vector<QIcon> SmallImages;
    std::vector<QIcon> LargeImages;
    QActionGroup* IconGroup = nullptr;
    QActionGroup* ArrangeGroup = nullptr;
    QActionGroup* OrderGroup = nullptr;
    QString RememberedPanel0;
    QString RememberedPanel1;
    int OperationDepth = 0;
    bool CloseRequested = false;
    bool Filling = false;
    bool Expanding = false;
    std::unique_ptr<QTemporaryDir> TempFolder;
    std::unique_ptr<TViewCommands> ViewCmds;
};

} // namespace recovery::ui
