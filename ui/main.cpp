// The desktop program's entry: the fixed start-up sequence (log, single instance, command line, disk
// back-ends, windows, splash minimum), the message loop, and the shutdown in order. Every step is
// announced in the session log so a support log shows how far start-up came.
#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Translation.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/AppControl.h"
#include "core/startup/CommandLine.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/InstanceGuard.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgramDir.h"
#include "ui/InstanceChannel.h"
#include "ui/LogWindow.h"
#include "ui/MainForm.h"
#include "ui/QtUserInteraction.h"
#include "ui/ViewCommands.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/FindDialog.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/SplashDialog.h"
#include "ui/dialogs/ViewerDialog.h"
#include "ui/dialogs/WipeForm.h"
#include "ui/dialogs/WizardDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace recovery;
using namespace recovery::ui;

namespace {

const char* const InstanceName = "dvn_instance";
const char* const ApplicationTitle = "Draventa";

// The least time from the first window shown to the message loop: RECOVERY_SPLASH_MS, else the OEM
// key splashMinimumMs, else 5 s.
int SplashMinimumMs(const TOEMIni* Oem) {
    const int fallback = Oem != nullptr ? Oem->ReadInteger(OemMainSection, "splashMinimumMs", 5000) : 5000;
    const int oemValue = fallback < 0 ? 5000 : (fallback > 600000 ? 600000 : fallback);
    const char* value = std::getenv("RECOVERY_SPLASH_MS");
    if (value == nullptr || *value == '\0') {
        return oemValue;
    }
    char* end = nullptr;
    const long parsed = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || parsed < 0) {
        return oemValue;
    }
    return parsed > 600000 ? 600000 : static_cast<int>(parsed);
}

QString FromUtf16(const std::u16string& Text) {
    return QString::fromStdU16String(Text);
}

// Waits until MinimumMs have passed since Started, handling events all the while.
void WaitProcessingEvents(const QElapsedTimer& Started, int MinimumMs) {
    const qint64 left = MinimumMs - Started.elapsed();
    if (left <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
    loop.exec();
}

void ApplyCommandLine(TProgramContext& Program, const std::vector<TCommandAction>& Actions) {
    for (const TCommandAction& action : Actions) {
        switch (action.Kind) {
        case TCommandAction::TKind::ShowUsage:
            QMessageBox::information(nullptr, QString(), FromUtf16(TranslateText(CommandLineUsageText())));
            break;
        case TCommandAction::TKind::SetDebugLevel:
            Program.DebugLevel = action.Level;
            break;
        case TCommandAction::TKind::SetDebugFile:
            Program.Log.SetDebugFile(action.FileName);
            break;
        case TCommandAction::TKind::ShowDebugBox:
            Program.Log.Visible = true;
            break;
        case TCommandAction::TKind::SetTimeStamp:
            Program.Log.TimeStamp = true;
            break;
        case TCommandAction::TKind::SetTranslTest:
            Program.TranslTest = true;
            break;
        }
    }
}

// The answers of a screenshot run: the image file named on the command line, the program's own
// answers to the image questions, and every message into the log instead of a box. With RealQuestions
// the two image questions are the desktop's own dialogs (drawn, then taken as they stand).
class TScreenshotInteraction final : public IUserInteraction {
public:
    explicit TScreenshotInteraction(std::u16string ImageValue) : Image(std::move(ImageValue)) {}
    void ShowMessage(TMessageKind, const std::u16string&, const std::u16string& Text) override {
        LogMsg(Format("Recovery: message during the screenshot run: %s", {Text}));
    }
    bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
    TReadErrorAnswer AskReadError(const TReadErrorQuestion&) override { return TReadErrorAnswer::Abort; }
    std::optional<std::u16string> AskOpenFileName(const TFileQuestion&) override { return Image; }
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override {
        return RealQuestions ? Real.AskSectorSize(Question) : Question.AutoSectorSize;
    }
    bool AskPartitionTable(const TImageQuestion& Question) override {
        return RealQuestions ? Real.AskPartitionTable(Question) : Question.AutoPartitionTable;
    }
    bool RealQuestions = false;

private:
    std::u16string Image;
    TQtUserInteraction Real;
};

// Draws Shown into File with its title on top (the window system draws no frame here).
void SaveScreenshot(QWidget& Shown, const QString& File) {
    QApplication::processEvents();
    const QPixmap window = Shown.grab();
    const int titleHeight = 28;
    QImage picture(window.width(), window.height() + titleHeight, QImage::Format_RGB32);
    picture.fill(QColor(60, 70, 90));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, window.width() - 16, titleHeight), Qt::AlignVCenter, Shown.windowTitle());
    painter.drawPixmap(0, titleHeight, window);
    painter.end();
    picture.save(File);
    LogMsg(Format("Recovery: screenshot written to %s", {File.toStdString()}));
}

// Draws each modal question into <File without .png>-question-<n>.png as it comes up, then takes its
// preselected answer.
class TQuestionShooter : public QObject {
public:
    explicit TQuestionShooter(QString FileValue) : File(std::move(FileValue)) {
        connect(&Timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == Last) {
                return;
            }
            Last = modal;
            QString name = File;
            name.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
            SaveScreenshot(*modal, QStringLiteral("%1-question-%2.png").arg(name).arg(++Count));
            if (auto* box = qobject_cast<QMessageBox*>(modal);
                box != nullptr && box->defaultButton() != nullptr) {
                box->defaultButton()->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->accept();
            }
        });
        Timer.start(50);
    }

private:
    QString File;
    QTimer Timer;
    QWidget* Last = nullptr;
    int Count = 0;
};

// Opens the image of the screenshot answers through the drive dialog; "dialog" leaves the dialog in front,
// "browser" opens the first drive and expands its roots, "deleted" shows the Deleted root's list.
// "scan" runs the quick scan over the image (a disk whose partition table is gone) and shows the drives
// it found; "wipe" wipes Root's files in WipeFolder, a folder holding copies of them standing in for the
// mounted volume, and shows the report window. Returns the window to draw.
QWidget* OpenImageForScreenshot(TMainForm& Form, const QString& ShowWhat, const QString& WipeFolder) {
    Form.DeviceScanPending = false;
    TDriveDlg* dialog = Form.DriveDialog();
    // "wizard": the wizard's step 2 after Start and the image's drive chosen in the drive dialog.
    if (ShowWhat == QLatin1String("wizard")) {
        TWizardDialog* wizard = Form.Wizard();
        if (!wizard->isVisible()) {
            wizard->ShowWizard();
        }
        wizard->Button(TWizardButton::Start)->click();
        dialog->MenuOpenImagefileClick();
        auto* drives = dialog->findChild<QTreeWidget*>(QStringLiteral("TreeLog"));
        if (drives != nullptr && drives->topLevelItemCount() > 0) {
            drives->topLevelItem(0)->setSelected(true);
            dialog->ButtonOKClick();
        }
        QApplication::processEvents();
        return wizard;
    }
    dialog->ShowDriveDialog(true);
    dialog->MenuOpenImagefileClick();
    QWidget* shown = dialog;
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("TreeLog"));
    if (ShowWhat == QLatin1String("scan")) {
        dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        auto* devices = dialog->findChild<QTreeWidget*>(QStringLiteral("TreePhys"));
        if (devices != nullptr && devices->topLevelItemCount() > 0) {
            devices->topLevelItem(0)->setSelected(true);
            dialog->StartScan(false, true);
        }
        if (tree != nullptr && tree->topLevelItemCount() > 0) {
            tree->topLevelItem(0)->setSelected(true);
        }
        QApplication::processEvents();
        return dialog;
    }
    if (tree != nullptr && tree->topLevelItemCount() > 0) {
        tree->topLevelItem(0)->setSelected(true);
    }
    if (ShowWhat != QLatin1String("dialog") && ShowWhat != QLatin1String("questions")) {
        if (tree != nullptr && tree->topLevelItemCount() > 0) {
            dialog->ButtonOKClick();
            for (int root : {1, 2}) {
                Form.TreeLeftView()->expand(Form.TreeModel()->RootIndex(root));
            }
            if (ShowWhat == QLatin1String("deleted")) {
                Form.TreeLeftView()->selectionModel()->setCurrentIndex(Form.TreeModel()->RootIndex(2),
                                                                       QItemSelectionModel::ClearAndSelect);
            }
            // "find": the find dialog after a search for "txt" with its options open; "found": the
            // main window showing the hits under Searched.
            if (ShowWhat == QLatin1String("find") || ShowWhat == QLatin1String("found")) {
                TFindDialog* find = Form.FindDialog();
                Form.FindFiles();
                find->findChild<QLineEdit*>(QStringLiteral("EditName"))->setText(QStringLiteral("txt"));
                find->SetOptionsOpen(true);
                find->StartFinding();
                if (ShowWhat == QLatin1String("find")) {
                    find->show();
                    QApplication::processEvents();
                    return find;
                }
            }
        }
        shown = &Form;
        if (ShowWhat == QLatin1String("wipe") && !WipeFolder.isEmpty() && Form.CurrentDrive != nullptr) {
            Form.SelectAll();
            std::vector<TCustomItem*> files;
            for (TCustomItem* item : Form.SelectedItems()) {
                if (!item->IsDirectory()) {
                    files.push_back(item);
                }
            }
            // The report window belongs to the main window, which frees it.
            TWipeform* report =
                Form.RunWipe(std::filesystem::path(WipeFolder.toStdU16String()), files).release();
            report->show();
            QApplication::processEvents();
            return report;
        }
    }
    QApplication::processEvents();
    return shown;
}

// "view-image", "view-text", "view-hex": opens the image, selects the first file of Root whose name
// ends in .jpg (the picture) or .txt (the text and hex views) and draws the viewer showing it into File.
void ShootViewer(TMainForm& Form, const QString& ShowWhat, const QString& File) {
    OpenImageForScreenshot(Form, QStringLiteral("browser"), QString());
    const QString suffix =
        ShowWhat == QLatin1String("view-image") ? QStringLiteral(".jpg") : QStringLiteral(".txt");
    TItemListModel& list = *Form.ListModel();
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.data(list.index(row, 0)).toString().endsWith(suffix, Qt::CaseInsensitive)) {
            Form.TreeRightView()->selectionModel()->setCurrentIndex(
                list.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    }
    TViewerDialog& viewer = Form.ViewCommands().Viewer();
    viewer.ShowHook = [&File](TViewerDialog& Shown) {
        Shown.show();
        QApplication::processEvents();
        if (Shown.CurrentPage() == QLatin1String("image")) {
            Shown.ToggleImageSize();
            Shown.ToggleImageSize();
        }
        SaveScreenshot(Shown, File);
        Shown.hide();
    };
    Form.Action(ShowWhat == QLatin1String("view-hex") ? "MenuViewAsHex" : "MenuViewAsFile")->trigger();
    viewer.ShowHook = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::string> params;
    bool quitAfterStart = false;
    // --screenshot FILE: after start-up the main window is drawn into FILE and the program ends (for
    // tools/screenshots.sh); --open-image IMAGE first opens IMAGE through the drive dialog and browses it.
    QString screenshotFile;
    QString openImage;
    QString showWhat = QStringLiteral("browser");
    // --wipe-folder DIR (screenshot runs only): the folder "--show wipe" wipes in.
    QString wipeFolder;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--quit-after-start")) {
            quitAfterStart = true;
        } else if (arguments[i] == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
            screenshotFile = arguments[++i];
        } else if (arguments[i] == QLatin1String("--open-image") && i + 1 < arguments.size()) {
            openImage = arguments[++i];
        } else if (arguments[i] == QLatin1String("--show") && i + 1 < arguments.size()) {
            showWhat = arguments[++i];
        } else if (arguments[i] == QLatin1String("--wipe-folder") && i + 1 < arguments.size()) {
            wipeFolder = arguments[++i];
        } else {
            params.push_back(arguments[i].toStdString());
        }
    }

    // Step 1: the log object; its file is opened only once this copy holds the instance lock, so a
    // second start can never truncate the log of the running copy.
    TProgramContext program;
    program.ProgramDir = GetProgramDir();
    program.DebugLevel = DebugLevelHigh;

    TInstanceGuard guard;
    const Result<bool> acquired = guard.Acquire(InstanceName);
    const Result<std::string> runtimeFolder = GetRuntimeFolder();
    const QString socketPath =
        runtimeFolder.Ok() ? QString::fromStdString(runtimeFolder.Value() + "/" + InstanceName + ".sock")
                           : QString();
    if (acquired.Ok() && !acquired.Value()) {
        // Step 2, second copy: the running one comes to the front; the box only when it cannot be asked.
        // The configuration is read later; its long product name is read here on its own for the box.
        TInstanceChannel channel(socketPath);
        if (socketPath.isEmpty() || !channel.AskToActivate()) {
            const TOEMIni early(program.ProgramDir / "oemconfig.ini");
            const std::string product =
                early.ProductNameLong.empty() ? ApplicationTitle : early.ProductNameLong;
            QMessageBox::information(nullptr, QString(),
                                     FromUtf16(Format(TR("%s is already running!"), {product})));
        }
        return 0;
    }

    program.Log.SetDebugFile("dvn_session_log.txt");
    LogMsgTimed("Recovery: Debug file created");
    LogMsg("Recovery: checking multiples instances of program");
    if (!acquired.Ok()) {
        LogMsg(Format("Recovery: instance check not possible: %s", {acquired.Error().Message}));
    }
    TInstanceChannel channel(socketPath);
    if (acquired.Ok() && !socketPath.isEmpty() && !channel.Listen()) {
        LogMsg(Format("Recovery: cannot listen for other copies at %s", {socketPath.toStdString()}));
    }

    LogMsg("Recovery: Application.Initialize");
    LogMsg("Recovery: Creating U3 application control");
    CreateAppControl(AppControlIdentifier, true);

    // Step 5: the translation; a failure leaves the program without one (English texts).
    LogMsg("Recovery: Creating ttranslation instance");
    try {
        program.Translation = std::make_unique<TTranslation>();
        LogMsg("reading language infos...");
        program.Translation->LoadLanguageInfos(program.ProgramDir / "lif");
    } catch (const std::exception& error) {
        LogMsg(Format("Recovery: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
    }

    LogMsg(
        Format("Recovery: Checking command line parameters (%d params)", {static_cast<int>(params.size())}));
    ApplyCommandLine(program, ParseCommandLine(params, true));
    if (program.Translation != nullptr) {
        program.Translation->TestFlag = program.TranslTest;
    }

    // Step 7: the OEM configuration and the branding plug-in. A named plug-in that fails ends the
    // program with exit code 1 after its message (tests running --quit-after-start get the log only).
    LogMsg("Recovery: InitOEMSystem");
    const TOEMInitResult oem = InitOEMSystem(program, true);
    if (!quitAfterStart) {
        for (const TOEMMessage& message : oem.Messages) {
            QMessageBox::critical(nullptr, FromUtf16(message.Caption), FromUtf16(message.Text));
        }
    }
    if (oem.EndProgram) {
        LogMsg("Recovery: free remaining instances");
        DoneOEMSystem(program);
        return oem.ExitCode;
    }
    if (program.OEMIni != nullptr && program.OEMIni->ReadBool(OemMainSection, "enableDebugBox", false)) {
        program.Log.Visible = true;
    }

    try {
        program.LDiskIO.reset();
        program.PDiskIO.reset();
        program.LDiskIO = CreateLDiskIO();
        program.PDiskIO = CreatePDiskIO();
    } catch (const std::exception& error) {
        LogMsg(Format("Recovery: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
    }

    TQtUserInteraction interaction;
    // A screenshot run answers everything itself, so no box can stop it.
    TScreenshotInteraction screenshotAnswers(openImage.toStdU16String());
    program.Interaction =
        screenshotFile.isEmpty() ? static_cast<IUserInteraction*>(&interaction) : &screenshotAnswers;

    LogMsg("Recovery: creating/showing splash screen");
    const int stripColour =
        program.OEMIni != nullptr
            ? program.OEMIni->ReadInteger(OemMainSection, "splashProgressBarColor", 0xFFFFFF)
            : 0xFFFFFF;
    auto splash = std::make_unique<TSplashDialog>(
        QString::fromUtf8(program.OEMIni != nullptr ? program.OEMIni->ProductNameLong.c_str()
                                                    : ApplicationTitle),
        QColor(stripColour & 0xFF, (stripColour >> 8) & 0xFF, (stripColour >> 16) & 0xFF),
        QString::fromUtf8(program.OEMIni != nullptr ? program.OEMIni->Version.c_str() : ""));
    QElapsedTimer splashShown;
    splashShown.start();
    if (!quitAfterStart) {
        splash->show();
    }
    QApplication::processEvents();
    LogMsgTimed("Recovery: creating all forms");
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));

    // The windows in their order; those that later parts of the program bring are not created yet.
    auto mainForm = std::make_unique<TMainForm>(program);
    interaction.Owner = mainForm.get();
    if (screenshotFile.isEmpty()) {
        mainForm->StartImage = QString::fromStdString(ImageFileArgument(params));
    }
    for (const char* form :
         {"TBadSecDialog", "TRetryAbortIgnoreDlg", "TDriveDlg", "TStatusDialog", "TSecDlgCD",
          "TClusterDialog", "TOptionsDialog", "TDriveInfoDialog", "TFATSelectDialog", "TLanguageDialog",
          "TFormExitApp", "TDirSelectDialog", "TSectorDialog"}) {
        LogMsgTimed(form, DebugLevelHigh);
        splash->Advance(13);
    }
    std::unique_ptr<TLogWindow> logWindow;
    if (program.Log.Visible) {
        logWindow = std::make_unique<TLogWindow>(program.Log);
        logWindow->PlaceAtCorner();
        logWindow->show();
    }
    QObject::connect(&channel, &TInstanceChannel::ActivationRequested, mainForm.get(), [&mainForm] {
        LogMsg("Recovery: another copy asked to come to the front");
        mainForm->BringToFront();
    });
    WaitProcessingEvents(splashShown, SplashMinimumMs(program.OEMIni.get()));
    splash.reset();

    LogMsg("Recovery: Application.Run");
    mainForm->show();
    if (quitAfterStart) {
        QTimer::singleShot(0, &application, &QApplication::quit);
    }
    std::unique_ptr<TQuestionShooter> questionShooter;
    if (!screenshotFile.isEmpty() && showWhat == QLatin1String("questions")) {
        screenshotAnswers.RealQuestions = true;
        questionShooter = std::make_unique<TQuestionShooter>(screenshotFile);
    }
    if (!screenshotFile.isEmpty()) {
        QTimer::singleShot(300, mainForm.get(), [&] {
            // Only the wizard's own shots show it; the others draw the windows without it.
            if (showWhat != QLatin1String("wizard")) {
                program.Options.SkipWizardOnStart = true;
            }
            mainForm->FirstActivation();
            QWidget* shown = mainForm.get();
            if (!openImage.isEmpty() && showWhat.startsWith(QLatin1String("view-"))) {
                ShootViewer(*mainForm, showWhat, screenshotFile);
                QApplication::quit();
                return;
            }
            if (!openImage.isEmpty()) {
                shown = OpenImageForScreenshot(*mainForm, showWhat, wipeFolder);
            } else if (showWhat == QLatin1String("wizard")) {
                // The wizard's first page, as a first start shows it.
                if (!mainForm->Wizard()->isVisible()) {
                    mainForm->Wizard()->ShowWizard();
                }
                QApplication::processEvents();
                shown = mainForm->Wizard();
            } else if (showWhat == QLatin1String("help")) {
                // The program's own help window, as a desktop without a browser shows it.
                mainForm->DesktopHandler = [](const QString&) { return false; };
                mainForm->Help();
                if (mainForm->HelpWindow() != nullptr) {
                    shown = mainForm->HelpWindow();
                }
            }
            SaveScreenshot(*shown, screenshotFile);
            QApplication::quit();
        });
    }
    QApplication::exec();

    logWindow.reset();
    mainForm.reset();
    LogMsg("Recovery: DoneOEMSystem");
    DoneOEMSystem(program);
    LogMsg("Recovery: free remaining instances");
    program.Translation.reset();
    program.LDiskIO.reset();
    program.PDiskIO.reset();
    return 0;
}
