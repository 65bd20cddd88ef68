#include "ui/dialogs/WizardDialog.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "ui/MainForm.h"
#include "ui/Pictures.h"
#include "ui/QtText.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/FindDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace recovery::ui {

namespace {

using B = TWizardButton;
using C = TWizardCommand;

// The picture of each page button: a resource of the OEM's when it ships one, else the theme's.
std::pair<const char*, const char*> ButtonPicture(TWizardButton Which) {
    switch (Which) {
    case B::Start:
        return {"wzdarrow2.bmp", "go-next"};
    case B::DriveNotListed:
        return {"wzddrivenotlisted.bmp", "drive-harddisk"};
    case B::WrongFormat:
        return {"wzdwrongformat.bmp", "dialog-warning"};
    case B::QuickScan:
    case B::IntensiveScan:
    case B::FindLostData:
        return {"wzdfindlostdrives.bmp", "system-search"};
    case B::DriveSelected:
    case B::ExitWizard:
        return {"wzdarrow.bmp", "go-next"};
    case B::SearchFiles:
    case B::SearchFilesAfter:
        return {"wzdfindfiles.bmp", "edit-find"};
    case B::SaveFiles:
    case B::SaveFilesAfter:
        return {"wzdsavefiles.bmp", "document-save"};
    case B::AnotherDrive:
        return {"wzdanotherdrive.bmp", "drive-removable-media"};
    default:
        return {"", ""};
    }
}

const char* ButtonName(TWizardButton Which) {
    switch (Which) {
    case B::Start:
        return "ButtonStart";
    case B::DriveNotListed:
        return "ButtonDriveNotListed";
    case B::WrongFormat:
        return "ButtonWrongFormat";
    case B::QuickScan:
        return "ButtonQuickScan";
    case B::IntensiveScan:
        return "ButtonIntensiveScan";
    case B::DriveSelected:
        return "ButtonDriveSelected";
    case B::SearchFiles:
        return "ButtonSearchFiles";
    case B::SaveFiles:
        return "ButtonSaveFiles";
    case B::FindLostData:
        return "ButtonFindLostData";
    case B::SearchFilesAfter:
        return "ButtonSearchFiles2";
    case B::SaveFilesAfter:
        return "ButtonSaveFiles2";
    case B::AnotherDrive:
        return "ButtonAnotherDrive";
    case B::ExitWizard:
        return "ButtonExitWizard";
    case B::Back:
        return "ButtonBack";
    case B::CloseWizard:
        return "ButtonCloseWizard";
    case B::Help:
        return "ButtonHelp";
    }
    return "";
}

} // namespace

const char* TWizardDialog::PageName(TWizardPage Page) {
    static const char* const names[WizardPageCount] = {"TabSheet_step1_welcome",
                                                       "TabSheet_step1_selectdrv",
                                                       "TabSheet_step1_findlostdrivesquick",
                                                       "TabSheet_step1_findlostdrivesnormal",
                                                       "TabSheet_step1_selectscandrv",
                                                       "TabSheet_step2_findyourfiles",
                                                       "TabSheet_step2_afterfindlostdata",
                                                       "TabSheet_step3_selectsave"};
    return names[static_cast<int>(Page)];
}

TWizardDialog::TWizardDialog(TMainForm& MainValue) : QDialog(&MainValue), Main(MainValue) {
    setObjectName(QStringLiteral("WizardDialog"));
    // A window of its own beside the main window, not above it and not modal.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    resize(420, 460);
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(Pages, 1);

    AddPage(TWizardPage::Welcome, TRN("Welcome to $productnamelong$"),
            TRN("The program wizard will be your guide in the next 3 steps for finding your lost data"),
            {{B::Start, TRN("Start")}});
    AddPage(TWizardPage::SelectDrive, TRN("1st step: Choosing your drive "),
            TRN("Choose the drive that held your files in the drive selection window and click OK."),
            {{B::DriveNotListed, TRN("My drive is not listed")},
             {B::WrongFormat, TRN("My drive is listed with a wrong format")}});
    AddPage(TWizardPage::FindLostDrivesQuick, TRN("Your drive is not listed ?"),
            TRN("Choose the physical drive that held your drive in the drive selection window, then start a "
                "quick scan for lost drives."),
            {{B::QuickScan, TRN("Quick scan")}});
    AddPage(TWizardPage::FindLostDrivesNormal, TRN("Your drive is still not listed?"),
            TRN("Your drive is available but the filesystem format does not match?"),
            {{B::IntensiveScan, TRN("Intensive scan")}});
    AddPage(TWizardPage::SelectScanDrive, TRN("Intensive scan for lost drives has been done."),
            TRN("Choose the drive that was found in the drive selection window, then click the button."),
            {{B::DriveSelected, TRN("Drive selected")}});
    AddPage(TWizardPage::FindYourFiles, TRN("2nd step: Find your files"),
            TRN("Browse the folders of the main window, search files by name, or scan the drive for lost "
                "data. Select the files you want, then save them."),
            {{B::SearchFiles, TRN("Search files")},
             {B::SaveFiles, TRN("Save files")},
             {B::FindLostData, TRN("Find lost data")}});
    AddPage(TWizardPage::AfterFindLostData, TRN("Intensive scan for lost data is passed."),
            TRN("Browse the Lost folder of the main window for the files that were found."),
            {{B::SearchFilesAfter, TRN("Search files")},
             {B::SaveFilesAfter, TRN("Save files")},
             {B::AnotherDrive, TRN("Another drive")}});
    AddPage(TWizardPage::SelectSave, TRN("3rd step: Save your files"),
            TRN("Your files were saved. Check them in the folder you chose."),
            {{B::ExitWizard, TRN("Exit wizard")}});

    auto* frame = new QHBoxLayout;
    for (const auto& [which, text] :
         {std::pair{B::Back, TRN("<< &Back")}, std::pair{B::CloseWizard, TRN("&Close Wizard")},
          std::pair{B::Help, TRN("&Help")}}) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(ButtonName(which)));
        Texts.push_back({button, text});
        Buttons[which] = button;
        const TWizardButton pressed = which;
        connect(button, &QPushButton::clicked, this, [this, pressed] { Press(pressed); });
        frame->addWidget(button);
    }
    layout->addLayout(frame);
    // The help of the wizard is the main window's; the button stays hidden as the wizard was designed.
    Buttons[B::Help]->hide();
    TranslateTexts();
}

QWidget* TWizardDialog::AddPage(TWizardPage Page, const char* Title, const char* Text,
                                const std::vector<std::pair<TWizardButton, const char*>>& PageButtons) {
    auto* page = new QWidget(Pages);
    page->setObjectName(QString::fromLatin1(PageName(Page)));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(page);
    title->setObjectName(QString::fromLatin1(PageName(Page)) + QStringLiteral("_title"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: 600; color: #1f3a73;"));
    Texts.push_back({title, Title});
    layout->addWidget(title);
    auto* text = new QLabel(page);
    text->setWordWrap(true);
    Texts.push_back({text, Text});
    layout->addWidget(text);
    layout->addSpacing(12);
    for (const auto& [which, caption] : PageButtons) {
        auto* button = new QPushButton(page);
        button->setObjectName(QString::fromLatin1(ButtonName(which)));
        const auto [resource, theme] = ButtonPicture(which);
        button->setIcon(ProgramIcon(resource, QString::fromLatin1(theme)));
        button->setIconSize(QSize(32, 32));
        button->setMinimumHeight(44);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
        Texts.push_back({button, caption});
        Buttons[which] = button;
        const TWizardButton pressed = which;
        connect(button, &QPushButton::clicked, this, [this, pressed] { Press(pressed); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    Pages->addWidget(page);
    return page;
}

void TWizardDialog::TranslateTexts() {
    setWindowTitle(Qs(TR("Wizard")));
    for (const auto& [object, text] : Texts) {
        const QString shown = Qs(TranslateText(text));
        if (auto* label = qobject_cast<QLabel*>(object)) {
            label->setText(shown);
        } else if (auto* button = qobject_cast<QPushButton*>(object)) {
            button->setText(shown);
        }
    }
}

QPushButton* TWizardDialog::Button(TWizardButton Which) const {
    const auto found = Buttons.find(Which);
    return found != Buttons.end() ? found->second : nullptr;
}

void TWizardDialog::ShowButtons() {
    for (const auto& [which, button] : Buttons) {
        button->setEnabled(WizardFlow.Enabled(which));
    }
}

void TWizardDialog::ShowWizard() {
    // The language may have been chosen after the window was made.
    TranslateTexts();
    Run(WizardFlow.Show());
}

void TWizardDialog::Press(TWizardButton Which) {
    Run(WizardFlow.Press(Which));
}

void TWizardDialog::DriveOpened() {
    Run(WizardFlow.DriveOpened());
}

void TWizardDialog::AfterFindLostData() {
    WizardFlow.AfterFindLostData();
    if (isVisible()) {
        activateWindow();
    }
}

void TWizardDialog::DriveDialogRejected() {
    Run(WizardFlow.DriveDialogRejected(Main.Closing() || QCoreApplication::closingDown()));
}

void TWizardDialog::DrivePageReport(bool PhysicalPage, bool On) {
    if (!WizardFlow.Open()) {
        return;
    }
    if (PhysicalPage) {
        WizardFlow.EnablePhysicalDriveButtons(On);
    } else {
        WizardFlow.EnableLogicalDriveButtons(On);
    }
    ShowButtons();
}

void TWizardDialog::EnableSaveButtons(bool On) {
    WizardFlow.EnableSaveButtons(On);
    ShowButtons();
}

void TWizardDialog::FindEnded() {
    Run(WizardFlow.Ended(C::Find));
}

void TWizardDialog::Run(const std::vector<TWizardCommand>& Commands) {
    TDriveDlg* drives = Main.DriveDialog();
    for (const TWizardCommand command : Commands) {
        switch (command) {
        case C::ShowPage:
            Pages->setCurrentIndex(static_cast<int>(WizardFlow.Page()));
            ShowButtons();
            if (isVisible() && isEnabled()) {
                activateWindow();
            }
            break;
        case C::DisableMainWindow:
            Main.SetCommandsEnabled(false);
            break;
        case C::EnableMainWindow:
            Main.SetCommandsEnabled(true);
            break;
        case C::HideOpenDriveItem:
            Main.Action("MenuOpenDrive")->setVisible(false);
            break;
        case C::ShowOpenDriveItem:
            Main.Action("MenuOpenDrive")->setVisible(true);
            if (auto* button = Main.findChild<QToolButton*>(QStringLiteral("ButtonWizard"))) {
                button->setEnabled(true);
            }
            break;
        case C::DriveDialogWizardMode:
            drives->SetWizardMode(TDriveDlg::TWizardMode::Hidden);
            break;
        case C::DriveDialogNormalMode:
            drives->SetWizardMode(TDriveDlg::TWizardMode::Normal);
            break;
        case C::DriveDialogLogical:
            drives->SetWizardMode(TDriveDlg::TWizardMode::Logical);
            break;
        case C::DriveDialogLogicalAndPhysical:
            drives->SetWizardMode(TDriveDlg::TWizardMode::LogicalAndPhysical);
            break;
        case C::DriveDialogPhysical:
            drives->SetWizardMode(TDriveDlg::TWizardMode::Physical);
            break;
        case C::ChooseDrive:
            Main.OpenDrive();
            break;
        case C::DriveDialogOK:
            drives->ButtonOKClick();
            break;
        case C::QuickScan:
        case C::FullScan:
            ShowButtons();
            if (Scan) {
                Scan(command == C::FullScan);
            }
            Run(WizardFlow.Ended(command));
            break;
        case C::Find:
            ShowButtons();
            Main.FindFiles();
            // Without a drive the find dialog does not open, and nothing will report its end.
            if (Main.FindDialog() == nullptr || !Main.FindDialog()->isVisible()) {
                Run(WizardFlow.Ended(command));
            }
            break;
        case C::Save:
            ShowButtons();
            Main.SaveData();
            Run(WizardFlow.Ended(command));
            break;
        case C::FindLostData:
            ShowButtons();
            if (LostData) {
                LostData();
            }
            Run(WizardFlow.Ended(command));
            break;
        case C::Help:
            Main.Help();
            break;
        case C::ShowWizard:
            show();
            raise();
            break;
        case C::HideWizard:
            hide();
            LogMsg("Wizard closed");
            break;
        }
    }
}

void TWizardDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (Placed) {
        return;
    }
    Placed = true;
    // Right of the main window, within the screen, centred on its height.
    const QRect main = Main.frameGeometry();
    int screenWidth = main.right() + width() + 20;
    if (const QScreen* screen = Main.screen() != nullptr ? Main.screen() : QGuiApplication::primaryScreen()) {
        screenWidth = screen->availableGeometry().width();
    }
    const int left = std::min(screenWidth - width(), main.right() + 10);
    const int top = main.top() - (height() - main.height()) / 2;
    move(std::max(0, left), std::max(0, top));
}

void TWizardDialog::closeEvent(QCloseEvent* Event) {
    Run(WizardFlow.Close());
    Event->accept();
}

void TWizardDialog::reject() {
    Run(WizardFlow.Close());
}

} // namespace recovery::ui
