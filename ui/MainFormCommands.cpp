// The main window's commands around the items and the program: renaming and editing cells in place,
// the properties dialog, printing the file list, the information dialogs, the update, the mail viewer,
// and the wizard and welcome dialogs with the reports they wait for.
#include "core/config/MailViewer.h"
#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/FileListReport.h"
#include "core/model/ItemEdit.h"
#include "core/model/LostDriveSearch.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/U3.h"
#include "core/startup/UserInteraction.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/DialogSystemInfo.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/FindDialog.h"
#include "ui/dialogs/ItemPropertiesDialog.h"
#include "ui/dialogs/StatusDialog.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/dialogs/WelcomeDialogStd.h"
#include "ui/dialogs/WizardDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>

namespace recovery::ui {

namespace {

std::u16string NumberCellRefusal(TCellEdit Why, const QString& Text) {
    switch (Why) {
    case TCellEdit::NotANumber:
        return Format(TR("%s is not a number."), {Us(Text)});
    case TCellEdit::Negative:
        return TR("Negative values are not allowed.");
    case TCellEdit::BeyondVolume:
        return Format(TR("%s lies beyond the volume."), {Us(Text)});
    default:
        return TR("This value cannot be changed.");
    }
}

// A click on the logo picture opens the product's web site.
class TLogoClicks : public QObject {
public:
    TLogoClicks(QLabel& Logo, std::function<void()> Clicked)
        : QObject(&Logo), Logo(Logo), Clicked(std::move(Clicked)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonRelease && !Logo.pixmap().isNull()) {
            Clicked();
            return true;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QLabel& Logo;
    std::function<void()> Clicked;
};

} // namespace

void TMainForm::OpenLogoAddress() {
    const std::string address = Program.OEMIni != nullptr ? Program.OEMIni->WebSite : std::string();
    LogMsg(Format("User selected: TMainForm.ImageLogoClick: product web site %s", {address}));
    // Only a web address reaches the desktop's handler.
    if (!IsWebAddress(address)) {
        LogMsg("TMainForm.ImageLogoClick: not an http or https address, not opened");
        return;
    }
    const Result<void> opened = CurrentProcessStarter().OpenDocument(address);
    if (!opened.Ok()) {
        LogMsg(Format("helpers.ExecuteFile: ERROR! %s", {opened.Error().Message}));
    }
}

void TMainForm::CreateCommandDialogs() {
    const TOEMIni* oem = Program.OEMIni.get();
    auto flag = [oem](const char* Key, bool Default) {
        return oem != nullptr ? oem->ReadBool(OemMainSection, Key, Default) : Default;
    };
    WizardDlg = new TWizardDialog(*this);
    WizardDlg->Scan = [this](bool Full) {
        // The device chosen on the physical page, else the device of the drive chosen on the logical one.
        TDevice* device = DriveDlg->SelectedDevice();
        if (device == nullptr && DriveDlg->SelectedLogicalDrive() != nullptr) {
            device = DriveDlg->SelectedLogicalDrive()->Device;
        }
        if (device == nullptr || device->TotalSec <= 0) {
            return;
        }
        {
            const TOperation operation(*this);
            Status->StartStatus(Full ? TR("Intensive scan for lost drives")
                                     : TR("Quick scan for lost drives"),
                                std::u16string(), false, false, true, std::u16string(), std::u16string(),
                                TR("Please wait..."));
            Status->Show();
            if (Full) {
                FindLostDrivesFull(DriveList, *device, 0, device->TotalSec - 1, Status);
            } else {
                FindLostDrivesQuick(DriveList, *device, 0, device->TotalSec - 1, Status);
            }
            Status->Hide();
        }
        DriveDlg->RefreshTrees();
    };
    // The wizard's lost-data scan covers the whole drive (no range question) and moves the wizard on.
    WizardDlg->LostData = [this] {
        if (CurrentDrive == nullptr) {
            return;
        }
        FindLostData(false);
        WizardDlg->AfterFindLostData();
    };
    DriveDlg->PageReport = [this](bool Physical, bool On) { WizardDlg->DrivePageReport(Physical, On); };
    DriveDlg->Rejected = [this] { WizardDlg->DriveDialogRejected(); };
    WelcomeDlg = new TWelcomeDialog(*this);
    WelcomeStdDlg = new TWelcomeDialogStd(*this);

    connect(Action("MenuRename"), &QAction::triggered, this, &TMainForm::RenameItem);
    connect(Action("MenuProperties"), &QAction::triggered, this, &TMainForm::ShowProperties);
    connect(Action("MenuPrintFileList"), &QAction::triggered, this, &TMainForm::PrintFileList);
    connect(Action("MenuSystemInfo"), &QAction::triggered, this, &TMainForm::ShowSystemInfo);
    connect(Action("MenuAbout"), &QAction::triggered, this, &TMainForm::ShowAbout);
    connect(Action("MenuUpdateNow"), &QAction::triggered, this, &TMainForm::UpdateNow);
    connect(Action("MenuEmailRecovery"), &QAction::triggered, this, &TMainForm::EmailRecovery);
    connect(Action("MenuLaunchWizard"), &QAction::triggered, this, &TMainForm::LaunchWizard);
    connect(Buttons["ButtonWizard"], &QToolButton::clicked, this, &TMainForm::LaunchWizard);
    ImageLogo->installEventFilter(new TLogoClicks(*ImageLogo, [this] { OpenLogoAddress(); }));
    TreeRight->addAction(Action("MenuRename"));
    TreeRight->addAction(Action("MenuProperties"));

    // In-place edits: a click on a selected row's cell, or Rename for the name.
    RightModel->Edit = [this](TCustomItem& Item, int Column, const QString& Text) {
        return EditCell(Item, Column, Text);
    };
    LeftModel->Edit = [this](TCustomDirectory& Directory, const QString& Name) {
        return EditCell(Directory, 0, Name);
    };
    TreeRight->setEditTriggers(QAbstractItemView::SelectedClicked);
    TreeLeft->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Action("MenuPrintFileList")->setVisible(flag("ShowPrintFileListMenu", true));
    const bool mail = flag("EnableEmailRecovery", false) && MailViewer().has_value();
    Action("MenuEmailRecovery")->setVisible(mail);
    Action("MenuEmailRecovery")->setEnabled(mail);
    Action("MenuUpdateNow")->setVisible(flag("enableMenuUpdate", false));
    Action("MenuLaunchWizard")->setVisible(WizardOffered());
    Buttons["ButtonWizard"]->setVisible(WizardOffered() && flag("enableButtonWizard", true));
}

bool TMainForm::WizardOffered() const {
    const TOEMIni* oem = Program.OEMIni.get();
    return oem != nullptr && (oem->ReadBool(OemMainSection, "enableWizard", false) ||
                              oem->ReadBool(OemMainSection, "enablePROWelcomeDialog", false) ||
                              oem->ReadBool(OemMainSection, "enableSTDWelcomeDialog", false));
}

void TMainForm::ReportDriveOpened() {
    WizardDlg->DriveOpened();
    WelcomeDlg->DriveOpened();
    WelcomeStdDlg->DriveOpened();
}

void TMainForm::StartWizard() {
    const TOEMIni* oem = Program.OEMIni.get();
    if (oem == nullptr) {
        return;
    }
    if (oem->ReadBool(OemMainSection, "enableWizard", false)) {
        LogMsg("Starting wizard...");
        Buttons["ButtonWizard"]->setEnabled(false);
        // Room for the wizard beside the window: narrower when the screen is, never off its left edge.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const int screenWidth = screen->availableGeometry().width();
            const int wizardWidth = WizardDlg->width();
            if (screenWidth < wizardWidth + width()) {
                resize(std::max(minimumWidth(), screenWidth - wizardWidth), height());
            }
            move(std::max(0, std::min(screenWidth - wizardWidth - width(), x())), y());
        }
        QCoreApplication::processEvents();
        WizardDlg->ShowWizard();
        return;
    }
    if (oem->ReadBool(OemMainSection, "enablePROWelcomeDialog", false)) {
        WelcomeDlg->ShowWelcome();
    }
    if (oem->ReadBool(OemMainSection, "enableSTDWelcomeDialog", false)) {
        WelcomeStdDlg->ShowWelcome();
    }
}

void TMainForm::LaunchWizard() {
    LogMsg("User selected: Wizard");
    StartWizard();
}

void TMainForm::RenameItem() {
    // The focused row: the tree's folder when the tree has the focus, else the list's row.
    const QModelIndex row = TreeLeft->hasFocus() ? QModelIndex() : TreeRight->currentIndex();
    if (TCustomItem* item = row.isValid() ? RightModel->ItemAt(row.row()) : nullptr) {
        LogMsg(Format("TMainForm.MenuRenameClick: Renaming %s", {item->GetName()}));
        TreeRight->setFocus();
        TreeRight->edit(RightModel->index(row.row(), 0));
        return;
    }
    const QModelIndex node = TreeLeft->currentIndex();
    if (TCustomDirectory* directory = node.isValid() ? LeftModel->DirectoryAt(node) : nullptr) {
        LogMsg(Format("TMainForm.MenuRenameClick: Renaming %s", {directory->GetName()}));
        TreeLeft->setFocus();
        TreeLeft->edit(node);
    }
}

bool TMainForm::EditCell(TCustomItem& Item, int Column, const QString& Text) {
    if (Column == 0) {
        const std::u16string name = Us(Text);
        const TRenameCheck check = CheckRename(Item, name);
        if (check == TRenameCheck::Unchanged) {
            return false;
        }
        if (check == TRenameCheck::SiblingHasName) {
            Interaction().ShowMessage(TMessageKind::Information, std::u16string(),
                                      Format(TR("%s cannot be renamed: an item with this name already "
                                                "exists. Please choose another name."),
                                             {Item.GetName()}));
            return false;
        }
        if (check != TRenameCheck::Ok) {
            Interaction().ShowMessage(TMessageKind::Information, std::u16string(),
                                      Format(TR("%s cannot be used as a file name."), {name}));
            return false;
        }
        Item.Rename(name);
        LogMsg(Format("TMainForm.MenuRenameClick: new name: %s", {name}));
        if (Item.IsDirectory()) {
            LeftModel->RefreshDirectory(static_cast<TCustomDirectory*>(&Item));
        }
        RightModel->RefreshItem(&Item);
        UpdateStatusTexts();
        return true;
    }
    const TCellEdit result = EditNumberCell(Item, Column, Us(Text.trimmed()));
    if (result != TCellEdit::Stored) {
        Interaction().ShowMessage(TMessageKind::Error, std::u16string(), NumberCellRefusal(result, Text));
        return false;
    }
    if (auto* file = dynamic_cast<TCustomFile*>(&Item)) {
        file->CalcCondition();
    }
    UpdateStatusTexts();
    return true;
}

void TMainForm::ShowProperties() {
    LogMsg("TMainForm.MenuPropertiesClick - User selected: Properties");
    const QModelIndex row = TreeRight->currentIndex();
    TCustomItem* item = row.isValid() ? RightModel->ItemAt(row.row()) : nullptr;
    if (item == nullptr) {
        const QModelIndex node = TreeLeft->currentIndex();
        item = node.isValid() ? LeftModel->DirectoryAt(node) : nullptr;
    }
    if (item == nullptr) {
        return;
    }
    TItemPropertiesDialog dialog(Interaction(), this);
    if (dialog.Execute(*item)) {
        RightModel->RefreshItem(item);
        if (item->IsDirectory()) {
            LeftModel->RefreshDirectory(static_cast<TCustomDirectory*>(item));
        }
        UpdateStatusTexts();
    }
}

void TMainForm::PrintFileList() {
    LogMsg("User selected: Print file list");
    const QModelIndexList nodes = TreeLeft->selectionModel()->selectedIndexes();
    TCustomDirectory* directory = nodes.size() == 1 ? LeftModel->DirectoryAt(nodes.first()) : nullptr;
    if (CurrentDrive == nullptr || directory == nullptr || OperationRunning()) {
        return;
    }
    const bool recursive =
        Interaction().AskYesNo(TR("Confirm"), TR("Generate full folder structure report (recursive)?"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    bool chosen = false;
    if (PrinterQuestion) {
        chosen = PrinterQuestion(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        chosen = dialog.exec() == QDialog::Accepted;
    }
    if (!chosen) {
        return;
    }
    printer.setDocName(Qs(TR("$productnameshort$")));
    QPainter painter;
    if (!painter.begin(&printer)) {
        Interaction().ShowMessage(TMessageKind::Error, std::u16string(), TR("The printer cannot be used."));
        return;
    }
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    painter.setFont(font);
    const QFontMetrics metrics(painter.font(), &printer);
    const int lineHeight = std::max(1, metrics.lineSpacing());
    const int pageHeight = static_cast<int>(printer.pageRect(QPrinter::DevicePixel).height());
    int top = 0;
    {
        const TOperation operation(*this);
        Status->SetUpdateInterval(500);
        Status->StartStatus(TR("Generating file list - Please wait..."), std::u16string(), false, false,
                            false);
        Status->Show();
        TFileListReport report;
        report.Now = Us(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  hh.mm")));
        report.Progress = Status;
        report.Write = [&](const std::u16string& Line) {
            if (top + lineHeight > pageHeight) {
                printer.newPage();
                top = 0;
            }
            painter.drawText(0, top + metrics.ascent(), Qs(Line));
            top += lineHeight;
        };
        report.Run(*CurrentDrive, *directory, directory->IsDeleted(), recursive);
        Status->Hide();
    }
    painter.end();
}

void TMainForm::ShowSystemInfo() {
    LogMsg("User selected: System Info");
    TDialogSystemInfo dialog(*this);
    dialog.exec();
}

void TMainForm::ShowAbout() {
    LogMsg("User selected: About");
    TAboutDialog dialog(Program, this);
    dialog.exec();
}

void TMainForm::UpdateNow() {
    LogMsg("User selected: Update Now");
    if (Program.OEMPlugin == nullptr) {
        LogMsg("TMainForm.MenuUpdateNowClick: no branding plug-in, nothing to update");
        return;
    }
    const int result = Program.OEMPlugin->RunUpdate();
    if (result <= 32) {
        LogMsg(Format("TMainForm.MenuUpdateNowClick: update result %d", {result}));
    }
}

std::optional<std::filesystem::path> TMainForm::MailViewer() const {
    const TOEMIni* oem = Program.OEMIni.get();
    const std::string setting =
        oem != nullptr ? oem->ReadString(OemMainSection, "mailviewerpath", "mailviewer") : "mailviewer";
    const Result<std::filesystem::path> program = MailViewerProgram(Program.ProgramDir, setting);
    if (!program.Ok() || !MailViewerInstalled(program.Value())) {
        return std::nullopt;
    }
    return program.Value();
}

bool TMainForm::MailRecoveryOn() const {
    const TOEMIni* oem = Program.OEMIni.get();
    return oem != nullptr && oem->ReadBool(OemMainSection, "EnableEmailRecovery", false) &&
           MailViewer().has_value();
}

namespace {

// The mail viewer's common switches: removable drives only, and the language.
std::pair<bool, std::string> MailViewerSwitches(const TProgramContext& Program) {
    const TOEMIni* oem = Program.OEMIni.get();
    const bool removableOnly =
        oem != nullptr && ((IsU3Device() && oem->ReadBool(OemMainSection, "u3onlyremovabledrives", true)) ||
                           oem->ReadBool(OemMainSection, "onlyremovabledrives", false));
    const std::string language =
        Program.Translation != nullptr ? ToUtf8(Program.Translation->CurrentInfo().ActLangAbbrev) : "en";
    return {removableOnly, language};
}

} // namespace

bool TMainForm::StartMailViewerFor(const std::filesystem::path& Mailbox) {
    const std::optional<std::filesystem::path> program = MailViewer();
    if (!MailRecoveryOn() || !program) {
        return false;
    }
    const auto [removableOnly, language] = MailViewerSwitches(Program);
    const std::vector<std::string> arguments = MailboxArguments(*program, removableOnly, language, Mailbox);
    LogMsg(Format("TCustomDrive.SaveAndExecute: File has email extension, trying to execute with mailviewer "
                  "at %s %s",
                  {arguments.front(), arguments.back()}));
    const Result<void> started = CurrentProcessStarter().StartProcess(arguments, false);
    if (!started.Ok()) {
        LogMsg(Format("helpers.ExecuteFile: ERROR! %s", {started.Error().Message}));
    }
    return started.Ok();
}

void TMainForm::EmailRecovery() {
    const std::optional<std::filesystem::path> program = MailViewer();
    if (!program) {
        return;
    }
    const auto [removableOnly, language] = MailViewerSwitches(Program);
    const std::vector<std::string> arguments = EmailRecoveryArguments(*program, removableOnly, language);
    std::string parameters;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        parameters += (i > 1 ? " " : "") + arguments[i];
    }
    LogMsg(Format("TMainForm.MenuEmailrecoveryClick: user has chosen menu item Emailrecovery. Executing "
                  "mailviewer at %s %s",
                  {arguments.front(), parameters}));
    const Result<void> started = CurrentProcessStarter().StartProcess(arguments, false);
    if (!started.Ok()) {
        LogMsg(Format("helpers.ExecuteFile: ERROR! %s", {started.Error().Message}));
    }
}

} // namespace recovery::ui
