// The wizard and the welcome dialogs driven by clicks over a FAT volume made by mkfs.fat and mtools:
// the wizard's pages with the drive dialog's restricted modes, the drive dialog shown again after a
// Cancel while the wizard is open, a drive that moves the wizard on only once it is open, saving from
// step 2, Back and closing; the welcome tasks pending through a cancelled drive dialog and carried out
// at the next opened drive, and the e-mail task only with an installed mail viewer.
#include "ui/dialogs/WizardDialog.h"

#include "core/config/OEMIni.h"
#include "core/config/ProcessStarter.h"
#include "core/model/CustomDirectory.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/FindDialog.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/dialogs/WelcomeDialogStd.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace recovery::test {
namespace {

class TRecordedStarts final : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool) override {
        Started.push_back(Arguments);
        return {};
    }
    Result<void> OpenDocument(const std::string& Target) override {
        Opened.push_back(Target);
        return {};
    }
    std::vector<std::vector<std::string>> Started;
    std::vector<std::string> Opened;
};

class WizardDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Image = FatFixtureImage(16);
        if (Image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Program.Processes = &Starter;
    }

    void MakeForm(const std::string& OemText) {
        Program.OEMIni = std::make_unique<TOEMIni>();
        Program.OEMIni->LoadFromPlainText(OemText);
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
        Form->show();
    }

    template <typename T> T* Find(QObject& Parent, const char* Name) {
        T* found = Parent.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(found, nullptr) << Name;
        return found;
    }

    void Click(QObject& Parent, const char* Name) {
        auto* button = Find<QPushButton>(Parent, Name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << Name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QString PageShown() {
        auto* pages = Find<QStackedWidget>(*Form->Wizard(), "PageControl1");
        return pages->currentWidget()->objectName();
    }

    // Opens the fixture image in the drive dialog and selects its drive on the logical page.
    void AddImageAndSelectIt() {
        Script.FileAnswers.push_back(Image.u16string());
        Script.SectorSizeAnswers.push_back(512u);
        Script.PartitionAnswers.push_back(false);
        ui::TDriveDlg& dialog = *Form->DriveDialog();
        Find<QAction>(dialog, "MenuOpenImagefile")->trigger();
        auto* tree = Find<QTreeWidget>(dialog, "TreeLog");
        ASSERT_GT(tree->topLevelItemCount(), 0);
        tree->topLevelItem(0)->setSelected(true);
    }

    std::filesystem::path Image;
    TProgramContext Program;
    TScriptedInteraction Script;
    TRecordedStarts Starter;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(WizardDialogTest, ThreeStepsByClicks) {
    MakeForm("[main]\nenableWizard=1\n");
    ui::TDriveDlg& drives = *Form->DriveDialog();
    ASSERT_TRUE(Form->Action("MenuLaunchWizard")->isVisible());
    QTest::mouseClick(Find<QWidget>(*Form, "ButtonWizard"), Qt::LeftButton);
    ui::TWizardDialog& wizard = *Form->Wizard();
    ASSERT_TRUE(wizard.isVisible());
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_welcome"));
    EXPECT_FALSE(Form->Action("MenuOpenDrive")->isVisible());
    EXPECT_FALSE(Form->menuBar()->isEnabled()) << "the main window waits for the wizard";
    EXPECT_FALSE(Find<QPushButton>(wizard, "ButtonBack")->isEnabled());
    // Right of the main window where the screen has room, never off the screen.
    const QRect screen = Form->screen()->availableGeometry();
    EXPECT_GE(wizard.x(), 0);
    EXPECT_LE(wizard.x() + wizard.width(), screen.width());
    EXPECT_GE(Form->x(), 0);
    if (screen.width() >= Form->width() + wizard.width() + 10) {
        EXPECT_GE(wizard.x(), Form->frameGeometry().right());
    }

    Click(wizard, "ButtonStart");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_selectdrv"));
    ASSERT_TRUE(drives.isVisible());
    auto* pages = Find<QTabWidget>(drives, "PageControl1");
    EXPECT_TRUE(pages->isTabVisible(0));
    EXPECT_FALSE(pages->isTabVisible(1)) << "logical mode: the logical page only";
    EXPECT_FALSE(Find<QPushButton>(drives, "ButtonCancel")->isVisible());
    EXPECT_TRUE(Find<QPushButton>(drives, "ButtonOK")->isVisible());

    // Closing the drive dialog while a drive is being chosen brings it back, without a waiting loop.
    static_cast<QDialog&>(drives).reject();
    EXPECT_TRUE(drives.isVisible());
    static_cast<QDialog&>(drives).reject();
    EXPECT_TRUE(drives.isVisible());

    Click(wizard, "ButtonDriveNotListed");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_findlostdrivesquick"));
    EXPECT_FALSE(pages->isTabVisible(0));
    EXPECT_TRUE(pages->isTabVisible(1));
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(Find<QPushButton>(drives, "ButtonOK")->isVisible()) << "physical mode: no OK";
    Click(wizard, "ButtonBack");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_selectdrv"));
    EXPECT_FALSE(pages->isTabVisible(1));

    AddImageAndSelectIt();
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_selectdrv")) << "choosing is not opening";
    QTest::mouseClick(Find<QPushButton>(drives, "ButtonOK"), Qt::LeftButton);
    ASSERT_NE(Form->CurrentDrive, nullptr);
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step2_findyourfiles"));
    EXPECT_TRUE(Form->menuBar()->isEnabled()) << "the files are chosen in the main window";
    EXPECT_FALSE(drives.isVisible());

    // Save files needs a selection; it saves, then the last page.
    Form->TreeRightView()->selectionModel()->setCurrentIndex(
        Form->ListModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::filesystem::path target = MakeTempDir("wizard-save");
    Script.FileAnswers.push_back(target.u16string());
    Click(wizard, "ButtonSaveFiles");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step3_selectsave"));
    EXPECT_FALSE(std::filesystem::is_empty(target)) << "the selection was saved";
    Click(wizard, "ButtonBack");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step2_findyourfiles"));
    EXPECT_FALSE(Find<QPushButton>(wizard, "ButtonBack")->isEnabled()) << "one step back only";

    Click(wizard, "ButtonCloseWizard");
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(Form->Action("MenuOpenDrive")->isVisible());
    EXPECT_TRUE(Find<QWidget>(*Form, "ButtonWizard")->isEnabled());
    EXPECT_TRUE(pages->isTabVisible(0) && pages->isTabVisible(1)) << "the drive dialog as before";
    EXPECT_TRUE(Find<QPushButton>(drives, "ButtonCancel")->isVisibleTo(&drives));
    drives.ShowDriveDialog(true);
    static_cast<QDialog&>(drives).reject();
    EXPECT_FALSE(drives.isVisible()) << "a closed wizard brings nothing back";
}

TEST_F(WizardDialogTest, OKOnThePhysicalPageOpensNoDriveAndTheWizardStays) {
    MakeForm("[main]\nenableWizard=1\n");
    ui::TDriveDlg& drives = *Form->DriveDialog();
    Form->LaunchWizard();
    ui::TWizardDialog& wizard = *Form->Wizard();
    Click(wizard, "ButtonStart");
    AddImageAndSelectIt();
    // A whole-volume image is its drive and is not listed as a device; here it stands for a disk.
    Form->DeviceList.Items(0)->Listed = true;
    Click(wizard, "ButtonDriveNotListed");
    auto* devices = Find<QTreeWidget>(drives, "TreePhys");
    auto* pages = Find<QTabWidget>(drives, "PageControl1");
    // The image device is on the physical page of the image view.
    ASSERT_GT(devices->topLevelItemCount(), 0);
    devices->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(Find<QPushButton>(wizard, "ButtonQuickScan")->isEnabled()) << "a device is chosen";
    Click(wizard, "ButtonQuickScan");
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_findlostdrivesnormal"));
    EXPECT_TRUE(wizard.Flow().QuickScanDone());
    EXPECT_TRUE(pages->isTabVisible(0) && pages->isTabVisible(1));
    pages->setCurrentIndex(1);
    devices->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(Find<QPushButton>(drives, "ButtonOK"), Qt::LeftButton);
    EXPECT_EQ(Form->CurrentDrive, nullptr) << "OK on the physical page lists the drives, opens none";
    EXPECT_EQ(PageShown(), QStringLiteral("TabSheet_step1_findlostdrivesnormal"));
    wizard.close();
    EXPECT_FALSE(wizard.Flow().Open());
}

TEST_F(WizardDialogTest, AWelcomeTaskWaitsForTheNextOpenedDrive) {
    const std::filesystem::path programDir = MakeTempDir("welcome-program");
    WriteFile(programDir / "mailviewer", "#!/bin/sh\n");
    std::filesystem::permissions(programDir / "mailviewer", std::filesystem::perms::owner_all);
    Program.ProgramDir = programDir;
    MakeForm("[main]\nenablePROWelcomeDialog=1\nEnableEmailRecovery=1\n");
    EXPECT_TRUE(Form->Action("MenuEmailRecovery")->isVisible()) << "a mail viewer is installed";
    Form->FirstActivation();
    ui::TWelcomeDialog& welcome = *Form->Welcome();
    ASSERT_TRUE(welcome.isVisible());
    EXPECT_FALSE(Form->menuBar()->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(welcome, "ButtonSearchEmails")->isVisible());

    Click(welcome, "ButtonSearchByName");
    EXPECT_FALSE(welcome.isVisible());
    ui::TDriveDlg& drives = *Form->DriveDialog();
    ASSERT_TRUE(drives.isVisible());
    static_cast<QDialog&>(drives).reject();
    EXPECT_FALSE(drives.isVisible()) << "no wizard: Cancel ends the choice";
    EXPECT_EQ(welcome.PendingTask(), TWelcomeTask::SearchByName);

    // Later the drive is opened through the window's own command: the task runs then.
    Form->OpenDrive();
    AddImageAndSelectIt();
    QTest::mouseClick(Find<QPushButton>(drives, "ButtonOK"), Qt::LeftButton);
    ASSERT_NE(Form->CurrentDrive, nullptr);
    EXPECT_EQ(welcome.PendingTask(), TWelcomeTask::None);
    EXPECT_TRUE(Form->FindDialog()->isVisible()) << "the search by name is open";
    EXPECT_EQ(Form->TreeModel()->DirectoryAt(Form->TreeLeftView()->currentIndex()),
              Form->CurrentDrive->SearchedDir.get());
    Form->FindDialog()->close();

    // The e-mail task on a drive of an image file selects Root and starts no mail viewer.
    welcome.ShowWelcome();
    Click(welcome, "ButtonSearchEmails");
    ASSERT_TRUE(drives.isVisible());
    Find<QTreeWidget>(drives, "TreeLog")->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(Find<QPushButton>(drives, "ButtonOK"), Qt::LeftButton);
    EXPECT_EQ(Form->TreeModel()->DirectoryAt(Form->TreeLeftView()->currentIndex()),
              Form->CurrentDrive->RootDir.get());
    EXPECT_TRUE(Starter.Started.empty());
    EXPECT_TRUE(Form->menuBar()->isEnabled());

    // "Email recovery..." starts the viewer with an argument vector.
    Form->Action("MenuEmailRecovery")->trigger();
    ASSERT_EQ(Starter.Started.size(), 1u);
    EXPECT_EQ(Starter.Started.front(),
              (std::vector<std::string>{(programDir / "mailviewer").string(), "-lang", "en"}));
}

TEST_F(WizardDialogTest, WithoutAMailViewerTheEmailTaskAndItemAreHidden) {
    Program.ProgramDir = MakeTempDir("no-mailviewer");
    MakeForm("[main]\nenablePROWelcomeDialog=1\nenableSTDWelcomeDialog=1\nEnableEmailRecovery=1\n");
    EXPECT_FALSE(Form->Action("MenuEmailRecovery")->isVisible());
    Form->LaunchWizard();
    EXPECT_TRUE(Form->Welcome()->isVisible());
    EXPECT_FALSE(Find<QWidget>(*Form->Welcome(), "ButtonSearchEmails")->isVisible());
    // The two-task dialog: Skip hides it and gives the window back.
    ui::TWelcomeDialogStd& standard = *Form->WelcomeStd();
    ASSERT_TRUE(standard.isVisible());
    EXPECT_EQ(standard.findChild<QWidget*>(QStringLiteral("ButtonSearchEmails")), nullptr);
    Click(*Form->Welcome(), "ButtonCancel");
    Click(standard, "ButtonSkip");
    EXPECT_FALSE(standard.isVisible());
    EXPECT_TRUE(Form->menuBar()->isEnabled());
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

// With the shipped configuration (wizard and welcome dialog on), the drive dialog opened from the main
// window outside the wizard offers both pages and Cancel.
TEST_F(WizardDialogTest, TheDriveDialogOutsideTheWizardOffersBothPages) {
    std::ifstream in(std::string(RECOVERY_TEST_SOURCE_DIR) + "/data/oemconfig.ini");
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(shipped.empty());
    MakeForm(shipped);
    Form->Action("MenuOpenDrive")->trigger();
    ui::TDriveDlg& dialog = *Form->DriveDialog();
    ASSERT_TRUE(dialog.isVisible());
    auto* pages = Find<QTabWidget>(dialog, "PageControl1");
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isTabVisible(0));
    EXPECT_TRUE(pages->isTabVisible(1)) << "the physical page";
    EXPECT_FALSE(Find<QPushButton>(dialog, "ButtonCancel")->isHidden());
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

// With e-mail recovery on, viewing a mailbox starts the mail viewer on a private copy, asking nothing;
// any other file still asks before the desktop's program gets it.
TEST_F(WizardDialogTest, ViewingAMailboxStartsTheMailViewerOnACopy) {
    if (!HaveTool("mcopy")) {
        GTEST_SKIP() << "mtools missing";
    }
    Image = ToolImage("fat12-mailbox.img",
                      "mkfs.fat -C -F 12 -n MAIL --invariant -i 2468ACE0 \"$1\" 1024 >/dev/null; "
                      "printf '!BDN mailbox' > \"$1.pst\"; mcopy -i \"$1\" \"$1.pst\" ::INBOX.PST; "
                      "rm -f \"$1.pst\"");
    ASSERT_FALSE(Image.empty());
    const std::filesystem::path programDir = MakeTempDir("mail-program");
    WriteFile(programDir / "mailviewer", "#!/bin/sh\n");
    std::filesystem::permissions(programDir / "mailviewer", std::filesystem::perms::owner_all);
    Program.ProgramDir = programDir;
    MakeForm("[main]\nEnableEmailRecovery=1\n");
    Form->OpenDrive();
    AddImageAndSelectIt();
    QTest::mouseClick(Find<QPushButton>(*Form->DriveDialog(), "ButtonOK"), Qt::LeftButton);
    ASSERT_NE(Form->CurrentDrive, nullptr);
    ui::TItemListModel& list = *Form->ListModel();
    int row = -1;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (list.data(list.index(r, 0))
                .toString()
                .compare(QStringLiteral("INBOX.PST"), Qt::CaseInsensitive) == 0) {
            row = r;
        }
    }
    ASSERT_GE(row, 0);
    Form->TreeRightView()->selectionModel()->setCurrentIndex(
        list.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::size_t questions = Script.Questions.size();
    Form->Action("MenuViewAsFile")->trigger();
    EXPECT_EQ(Script.Questions.size(), questions) << "no question for the configured mail viewer";
    ASSERT_EQ(Starter.Started.size(), 1u);
    const std::vector<std::string>& started = Starter.Started.front();
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(started[0], (programDir / "mailviewer").string());
    EXPECT_EQ(started[3], "-mailbox");
    EXPECT_EQ(ReadFile(started[4]), "!BDN mailbox") << "a private copy of the mailbox";
    EXPECT_TRUE(Starter.Opened.empty());
}

} // namespace
} // namespace recovery::test
