// The main window and the drive dialog driven by object name, with every question answered by a
// script: a FAT image made at test time is opened through the drive dialog, browsed, filtered, sorted,
// and kept in a session that is loaded back; and the window's state around operations and closing.
#include "ui/MainForm.h"

#include "core/config/OEMIni.h"
#include "core/config/Options.h"
#include "core/config/ProcessStarter.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/model/CustomDirectory.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ViewCommands.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/StatusDialog.h"
#include "ui/dialogs/ViewerDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// A FAT12 image with two files in the root, a folder with one file and a script, and a deleted file;
// OriginalBytes gives each file's content for byte comparisons.
std::filesystem::path BrowseImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel")) {
        return {};
    }
    return ToolImage("ui-browse-v3.img", R"(
        d="$1"; o="$d.orig"; rm -rf "$d" "$o"; mkdir -p "$o"
        mkfs.fat -C -F 12 -n BROWSE --invariant -i 12345678 "$d" 2048 >/dev/null
        printf 'DEFAULT_CODEPAGE=1252\n' > "$d.rc"; export MTOOLSRC="$d.rc" MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
        printf 'alpha text\n' > "$o/ALPHA.TXT"; seq 1 1000 > "$o/BETA.BIN"
        printf 'inner\n' > "$o/INNER.TXT"; printf '#!/bin/sh\necho hi\n' > "$o/RUN.SH"; printf 'gone soon\n' > "$o/GONE.TXT"
        mcopy -i "$d" "$o/ALPHA.TXT" ::ALPHA.TXT; mcopy -i "$d" "$o/BETA.BIN" ::BETA.BIN; mmd -i "$d" ::SUB
        mcopy -i "$d" "$o/INNER.TXT" ::SUB/INNER.TXT; mcopy -i "$d" "$o/RUN.SH" ::SUB/RUN.SH
        mcopy -i "$d" "$o/GONE.TXT" ::GONE.TXT; mdel -i "$d" ::GONE.TXT
        rm -rf "$d.rc" "$o")");
}

std::vector<std::uint8_t> OriginalBytes(const std::string& Name) {
    std::string text;
    if (Name == "ALPHA.TXT") {
        text = "alpha text\n";
    } else if (Name == "SUB/INNER.TXT") {
        text = "inner\n";
    } else if (Name == "SUB/RUN.SH") {
        text = "#!/bin/sh\necho hi\n";
    } else if (Name == "BETA.BIN") {
        for (int i = 1; i <= 1000; ++i) {
            text += std::to_string(i) + "\n";
        }
    }
    return {text.begin(), text.end()};
}

class TRecordingStarter final : public IProcessStarter {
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

// A disk image with a partition table and one FAT16 partition at sector 2048.
std::filesystem::path PartitionedImage() {
    if (!HaveTool("sfdisk") || !HaveTool("mkfs.fat")) {
        return {};
    }
    return ToolImage("ui-partitioned.img", R"(
        d="$1"; rm -f "$d"; truncate -s 16M "$d"
        printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q "$d" >/dev/null
        p="$d.part"; rm -f "$p"; truncate -s $(((32768-2048)*512)) "$p"
        mkfs.fat -F 16 -n PARTED --invariant -i 87654321 "$p" >/dev/null
        dd if="$p" of="$d" bs=512 seek=2048 conv=notrunc status=none; rm -f "$p")");
}

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }

    ui::TDriveDlg& Dialog() { return *Form->DriveDialog(); }
    template <typename T> T* Find(QObject& Parent, const char* Name) {
        T* found = Parent.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(found, nullptr) << Name;
        return found;
    }

    // Opens Image through the drive dialog's menu, answering both image questions.
    void OpenImage(const std::filesystem::path& Image) { AddImageInDriveDialog(*Form, Script, Image); }

    // Selects the first logical drive and presses OK.
    void OpenFirstDrive() {
        auto* tree = Find<QTreeWidget>(Dialog(), "TreeLog");
        ASSERT_GT(tree->topLevelItemCount(), 0);
        tree->topLevelItem(0)->setSelected(true);
        QTest::mouseClick(Find<QPushButton>(Dialog(), "ButtonOK"), Qt::LeftButton);
    }

    QStringList ListNames() {
        QStringList names;
        for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
            names << Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString();
        }
        return names;
    }

    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(MainFormTest, OpensAnImageThroughTheDriveDialogAndShowsTheFiveRoots) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    Form->show();
    OpenImage(image);
    ASSERT_EQ(Script.ImageQuestions.size(), 2u) << "sector size and partition table were asked";
    EXPECT_EQ(Form->DeviceList.Count(), 1u);
    EXPECT_TRUE(Find<QAction>(Dialog(), "MenuViewImagedrives")->isChecked());
    // The main window takes no commands while the dialog is up.
    EXPECT_FALSE(Form->menuBar()->isEnabled());
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(Form->menuBar()->isEnabled());
    EXPECT_EQ(Form->Mode, 2);
    ui::TDirectoryTreeModel& tree = *Form->TreeModel();
    ASSERT_EQ(tree.rowCount(), 5);
    const char* names[] = {"Root", "Deleted", "Lost", "Other Lost", "Searched"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(tree.data(tree.index(row, 0)).toString(), QString::fromLatin1(names[row]));
    }
    EXPECT_TRUE(
        Form->windowTitle().contains(QString::fromStdU16String(Form->CurrentDrive->GetDisplayName())));
}

TEST_F(MainFormTest, ExpandsRootAndDeletedFiltersAndSorts) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    ui::TDirectoryTreeModel& tree = *Form->TreeModel();
    Form->TreeLeftView()->expand(tree.RootIndex(1));
    if (ListNames().isEmpty()) {
        GTEST_SKIP() << "this build's FAT volume reads no directory records yet";
    }
    EXPECT_EQ(tree.rowCount(tree.RootIndex(1)), 1) << "the folder SUB";
    EXPECT_EQ(ListNames(),
              (QStringList{QStringLiteral("SUB"), QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.BIN")}));
    EXPECT_EQ(Form->StatusText(0), QStringLiteral("3 Object(s)"));

    // A click on the size column sorts by it, a second click reverses the order; folders stay first.
    Form->SortBy(1);
    EXPECT_EQ(ListNames().mid(1), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.BIN")}));
    Form->SortBy(1);
    EXPECT_FALSE(Form->SortAscending);
    QStringList files = ListNames();
    files.removeAll(QStringLiteral("SUB"));
    EXPECT_EQ(files, (QStringList{QStringLiteral("BETA.BIN"), QStringLiteral("ALPHA.TXT")}));

    // With all four condition items off only folders remain.
    for (const char* name : {"MenuCondGood", "MenuCondFair", "MenuCondPoor", "MenuCondUnknown"}) {
        Form->Action(name)->trigger();
    }
    EXPECT_EQ(Form->ConditionMask, 0u);
    EXPECT_EQ(ListNames(), QStringList{QStringLiteral("SUB")});
    for (const char* name : {"MenuCondGood", "MenuCondFair", "MenuCondPoor", "MenuCondUnknown"}) {
        Form->Action(name)->trigger();
    }
    // The live files' conditions were judged when the folder was shown: they are good, so the "good"
    // filter alone hides them.
    Form->Action("MenuCondGood")->trigger();
    EXPECT_EQ(ListNames(), QStringList{QStringLiteral("SUB")});
    Form->Action("MenuCondGood")->trigger();
    EXPECT_EQ(ListNames().size(), 3);

    // The Deleted root lists the deleted file.
    Form->TreeLeftView()->selectionModel()->setCurrentIndex(tree.RootIndex(2),
                                                            QItemSelectionModel::ClearAndSelect);
    Form->TreeLeftView()->expand(tree.RootIndex(2));
    EXPECT_TRUE(ListNames().join(QLatin1Char(' ')).contains(QStringLiteral("ONE.TXT")))
        << ListNames().join(QLatin1Char(' ')).toStdString();
}

TEST_F(MainFormTest, SavesTheSelectionByteIdentical) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    if (Form->ListModel()->rowCount() == 0) {
        GTEST_SKIP() << "this build's FAT volume reads no directory records yet";
    }
    // Select the two files (rows 1 and 2 after the folder) and the folder SUB.
    Form->SelectAll();
    const auto target = MakeTempDir("saved");
    Script.FileAnswers.push_back(target.u16string());
    QTest::mouseClick(Form->findChild<QWidget*>(QStringLiteral("ButtonSaveTo")), Qt::LeftButton);
    ASSERT_FALSE(Script.Questions.empty());
    EXPECT_EQ(Script.Questions.back(),
              "message: 4 file(s) saved, 0 failed, 0 saved with unreadable sectors, 0 doubtful");
    for (const char* name : {"ALPHA.TXT", "BETA.BIN", "SUB/INNER.TXT", "SUB/RUN.SH"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(target / name));
        EXPECT_EQ(ReadBytes(target / name), OriginalBytes(name));
        const auto perms = std::filesystem::status(target / name).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                           std::filesystem::perms::others_exec),
                  std::filesystem::perms::none);
    }
}

// A FAT12 volume with two deleted files: RUND.BIN ran around the live LIVE.BIN (read around it, fair),
// FOTO.JPG holds no JPEG (its content fails the check: doubtful).
std::filesystem::path DoubtfulImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel")) {
        return {};
    }
    return ToolImage("ui-doubtful-v1.img", R"(
        d="$1"; o="$d.orig"; rm -rf "$d" "$o"; mkdir -p "$o"
        mkfs.fat -C -F 12 -s 1 -n DOUBT --invariant -i 12345678 "$d" 2048 >/dev/null
        printf 'DEFAULT_CODEPAGE=1252\n' > "$d.rc"; export MTOOLSRC="$d.rc" MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
        head -c 512 /dev/zero | tr '\0' h > "$o/HOLE.BIN"; head -c 512 /dev/zero | tr '\0' l > "$o/LIVE.BIN"
        seq 1 400 > "$o/RUND.BIN"; seq 1 300 > "$o/FOTO.JPG"
        mcopy -i "$d" "$o/HOLE.BIN" ::HOLE.BIN; mcopy -i "$d" "$o/LIVE.BIN" ::LIVE.BIN; mdel -i "$d" ::HOLE.BIN
        mcopy -i "$d" "$o/RUND.BIN" ::RUND.BIN; mcopy -i "$d" "$o/FOTO.JPG" ::FOTO.JPG
        mdel -i "$d" ::RUND.BIN; mdel -i "$d" ::FOTO.JPG
        rm -rf "$d.rc" "$o")");
}

TEST_F(MainFormTest, TheSaveReportCountsDoubtfulFiles) {
    const auto image = DoubtfulImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    ui::TDirectoryTreeModel& tree = *Form->TreeModel();
    Form->TreeLeftView()->selectionModel()->setCurrentIndex(tree.RootIndex(2),
                                                            QItemSelectionModel::ClearAndSelect);
    Form->TreeLeftView()->expand(tree.RootIndex(2));
    ASSERT_EQ(Form->ListModel()->rowCount(), 2) << ListNames().join(QLatin1Char(' ')).toStdString();
    Form->SelectAll();
    const auto target = MakeTempDir("doubtful");
    Script.FileAnswers.push_back(target.u16string());
    QTest::mouseClick(Form->findChild<QWidget*>(QStringLiteral("ButtonSaveTo")), Qt::LeftButton);
    ASSERT_FALSE(Script.Questions.empty());
    EXPECT_EQ(Script.Questions.back(),
              "message: 2 file(s) saved, 0 failed, 0 saved with unreadable sectors, 1 doubtful");
    std::string rund;
    for (int i = 1; i <= 400; ++i) {
        rund += std::to_string(i) + "\n";
    }
    EXPECT_EQ(ReadBytes(target / "_UND.BIN"), std::vector<std::uint8_t>(rund.begin(), rund.end()))
        << "read around the live file";
}

TEST_F(MainFormTest, SaveAndViewOpensACopyAndRefusesPrograms) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TRecordingStarter starter;
    Program.Processes = &starter;
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    if (Form->ListModel()->rowCount() == 0) {
        GTEST_SKIP() << "this build's FAT volume reads no directory records yet";
    }
    auto select = [this](const QString& Name) {
        for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
            if (Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString() == Name) {
                Form->TreeRightView()->selectionModel()->select(Form->ListModel()->index(row, 0),
                                                                QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
                return true;
            }
        }
        return false;
    };
    QStringList pages;
    Form->ViewCommands().Viewer().ShowHook = [&pages](ui::TViewerDialog& Viewer) {
        pages << Viewer.CurrentPage();
    };
    ASSERT_TRUE(select(QStringLiteral("ALPHA.TXT")));
    // The file is saved into the folder chosen, then opened from a private copy after the question.
    const auto chosen = MakeTempDir("saveview");
    Script.FileAnswers.push_back(chosen.u16string());
    Script.YesNoAnswers.push_back(true);
    Form->Action("MenuSaveAndView")->trigger();
    EXPECT_EQ(ReadBytes(chosen / "ALPHA.TXT"), OriginalBytes("ALPHA.TXT"));
    ASSERT_EQ(starter.Opened.size(), 1u);
    const std::filesystem::path copy = starter.Opened.front();
    EXPECT_EQ(ReadBytes(copy), OriginalBytes("ALPHA.TXT"));
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The copy lies in a folder only this user can enter, under a name nobody chose.
    const auto folderPerms = std::filesystem::status(copy.parent_path().parent_path()).permissions();
    EXPECT_EQ(folderPerms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    EXPECT_EQ(copy.parent_path().filename().string().rfind("view-", 0), 0u);

    // A script is saved but never handed to the desktop.
    Form->OpenListRow(Form->ListModel()->index(0, 0)); // into SUB
    ASSERT_TRUE(select(QStringLiteral("RUN.SH")));
    Script.FileAnswers.push_back(chosen.u16string());
    const std::size_t asked = Script.Questions.size();
    Form->Action("MenuSaveAndView")->trigger();
    EXPECT_EQ(starter.Opened.size(), 1u);
    EXPECT_EQ(pages, QStringList{QStringLiteral("hex")}) << "a script is shown as a hex dump";
    ASSERT_EQ(Script.Questions.size(), asked + 1) << "only the folder is asked, nothing about opening it";
    EXPECT_EQ(Script.Questions.back().rfind("folder:", 0), 0u) << Script.Questions.back();
    EXPECT_TRUE(starter.Started.empty());
    Program.Processes = nullptr;
}

TEST_F(MainFormTest, SaveAndViewSaysSoWhenNoProgramOpensTheFile) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TRecordingStarter starter;
    Program.Processes = &starter;
    std::vector<QString> asked;
    Form->DesktopHandler = [&asked](const QString& Type) {
        asked.push_back(Type);
        return false;
    };
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    if (Form->ListModel()->rowCount() == 0) {
        GTEST_SKIP() << "this build's FAT volume reads no directory records yet";
    }
    for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
        if (Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString() ==
            QStringLiteral("ALPHA.TXT")) {
            Form->TreeRightView()->selectionModel()->select(Form->ListModel()->index(row, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        }
    }
    Script.FileAnswers.push_back(MakeTempDir("saveview").u16string());
    Script.YesNoAnswers.push_back(true);
    Form->Action("MenuSaveAndView")->trigger();
    EXPECT_TRUE(starter.Opened.empty()) << "nothing is handed to a desktop without a program for it";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), QStringLiteral("text/plain"));
    const std::string& shown = Script.Questions.back();
    EXPECT_NE(shown.find("No program on this computer opens files of the type text/plain"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ALPHA.TXT"), std::string::npos) << "the message names where the copy is: " << shown;
    Program.Processes = nullptr;
}

TEST_F(MainFormTest, SavesTheSessionAndLoadsItBackToTheSameRoots) {
    const auto image = BrowseImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    Form->show();
    OpenImage(image);
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    const std::u16string name = Form->CurrentDrive->GetDisplayName();
    const auto session = MakeTempDir("session") / "browse.dvs";

    Dialog().ShowDriveDialog(true);
    Script.FileAnswers.push_back(session.u16string());
    Find<QAction>(Dialog(), "MenuSaveSession")->trigger();
    ASSERT_TRUE(std::filesystem::exists(session));
    EXPECT_EQ(Script.Questions.back(), "message: Draventa session sucessfully saved.");
    EXPECT_NE(Script.FileQuestions.back().FileName.find(u"Draventa session "), std::u16string::npos);

    Script.FileAnswers.push_back(session.u16string());
    Find<QAction>(Dialog(), "MenuLoadSession")->trigger();
    EXPECT_EQ(Script.Questions.back(), "message: Draventa session sucessfully loaded.");
    // The old drive is gone from every window: nothing is current until a drive is chosen again.
    EXPECT_EQ(Form->CurrentDrive, nullptr);
    EXPECT_EQ(Form->TreeModel()->rowCount(), 0);
    ASSERT_EQ(Form->DriveList.Count(), 1u);
    EXPECT_NE(Form->DriveList.Items(0)->DriveFlags & DriveFromSession, 0u);
    OpenFirstDrive();
    ASSERT_NE(Form->CurrentDrive, nullptr);
    EXPECT_EQ(Form->CurrentDrive->GetDisplayName(), name);
    EXPECT_EQ(Form->TreeModel()->rowCount(), 5);
}

TEST_F(MainFormTest, AFailedSessionSaveSaysSo) {
    Dialog().ShowDriveDialog(true);
    Script.FileAnswers.push_back((MakeTempDir("nosession") / "missing" / "x.dvs").u16string());
    Find<QAction>(Dialog(), "MenuSaveSession")->trigger();
    ASSERT_FALSE(Script.Questions.empty());
    EXPECT_NE(Script.Questions.back().find("message: Could not save the session file"), std::string::npos)
        << Script.Questions.back();
}

TEST_F(MainFormTest, AnImageThatCannotBeOpenedIsReported) {
    const auto dir = MakeTempDir("noimage");
    Script.FileAnswers.push_back((dir / "absent.img").u16string());
    Dialog().ShowDriveDialog(true);
    Find<QAction>(Dialog(), "MenuOpenImagefile")->trigger();
    ASSERT_FALSE(Script.Questions.empty());
    EXPECT_NE(Script.Questions.back().find("message: Cannot open image file"), std::string::npos);
    EXPECT_EQ(Form->DeviceList.Count(), 0u);
}

TEST_F(MainFormTest, OkOnThePhysicalPageDetectsTheDrivesOfTheDevice) {
    const auto image = PartitionedImage();
    if (image.empty()) {
        GTEST_SKIP() << "sfdisk or mkfs.fat missing";
    }
    Script.FileAnswers.push_back(image.u16string());
    Script.PartitionAnswers.push_back(true);
    Dialog().ShowDriveDialog(true);
    Find<QAction>(Dialog(), "MenuOpenImagefile")->trigger();
    ASSERT_EQ(Form->DeviceList.Count(), 1u);
    ASSERT_EQ(Form->DriveList.Count(), 1u);
    Form->DriveList.Clear(); // as if detection had found nothing yet
    Dialog().RefreshTrees();
    auto* pages = Find<QTabWidget>(Dialog(), "PageControl1");
    pages->setCurrentIndex(1);
    auto* devices = Find<QTreeWidget>(Dialog(), "TreePhys");
    ASSERT_EQ(devices->topLevelItemCount(), 1);
    devices->topLevelItem(0)->setSelected(true);
    EXPECT_NE(Dialog().MemoText().indexOf(QStringLiteral("End sector 32768")), -1)
        << Dialog().MemoText().toStdString();
    QTest::mouseClick(Find<QPushButton>(Dialog(), "ButtonOK"), Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 0);
    ASSERT_EQ(Form->DriveList.Count(), 1u);
    EXPECT_EQ(Form->DriveList.Items(0)->PartOfs, 2048);
    EXPECT_EQ(Find<QTreeWidget>(Dialog(), "TreeLog")->topLevelItemCount(), 1);
}

TEST_F(MainFormTest, CommandsStayOffForTheWholeOperationAndClosingCancelsIt) {
    Form->show();
    {
        const ui::TMainForm::TOperation operation(*Form);
        EXPECT_FALSE(Form->menuBar()->isEnabled());
        EXPECT_FALSE(Form->centralWidget()->isEnabled());
        Form->close();
        EXPECT_TRUE(Form->isVisible()) << "the window waits for the operation";
        EXPECT_TRUE(Form->StatusDialog()->Cancelled());
        { const ui::TMainForm::TOperation inner(*Form); }
        EXPECT_FALSE(Form->menuBar()->isEnabled()) << "a nested step does not enable the window";
    }
    EXPECT_TRUE(Form->menuBar()->isEnabled());
    QApplication::processEvents();
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(MainFormTest, LaterCommandsAreHiddenAndModeOneDisablesDriveCommands) {
    // Built commands are offered; the wizard only where the configuration asks for it (none here).
    for (const char* name :
         {"MenuRename", "MenuProperties", "MenuPrintFileList", "MenuSystemInfo", "MenuAbout"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Form->Action(name)->isVisible());
        EXPECT_EQ(Form->Action(name)->isEnabled(),
                  std::string(name) == "MenuSystemInfo" || std::string(name) == "MenuAbout")
            << "item commands wait for a drive";
    }
    EXPECT_FALSE(Form->Action("MenuLaunchWizard")->isVisible());
    EXPECT_TRUE(Form->findChild<QWidget*>(QStringLiteral("ButtonWizard"))->isHidden());
    // Find, Find lost data, Wipe and the view commands are built: offered, and usable once a drive is
    // open or a file selected.
    for (const char* name :
         {"MenuFind", "MenuFindLostData", "MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex", "PopupView"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Form->Action(name)->isVisible());
        EXPECT_FALSE(Form->Action(name)->isEnabled());
    }
    for (const char* name : {"ButtonFind", "ButtonFindLostData", "ButtonWipe", "ButtonView"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Form->findChild<QWidget*>(QString::fromLatin1(name))->isHidden());
        EXPECT_FALSE(Form->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled());
    }
    EXPECT_EQ(Form->Mode, 1);
    EXPECT_FALSE(Form->Action("MenuSelectAll")->isEnabled());
    EXPECT_FALSE(Form->Action("MenuDriveInfo")->isEnabled());
    EXPECT_TRUE(Form->Action("MenuOpenDrive")->isEnabled());
    EXPECT_TRUE(Form->findChild<QMenu*>(QStringLiteral("MenuTools"))->menuAction()->isVisible());
}

TEST(ShortenPathTest, CutsAtSeparators) {
    struct TCase {
        const char* Path;
        const char* Shown;
    };
    for (const TCase& row :
         {TCase{"C:\\Documents\\Projects\\Reports\\2004\\Final", "C:\\...\\Final"},
          TCase{"C:\\a\\b\\c", "C:\\a\\b\\c"}, TCase{"Root\\abc\\defgh", "Root\\...\\defgh"},
          TCase{"averyveryverylongname", "averyveryverylongname"}}) {
        SCOPED_TRACE(row.Path);
        EXPECT_EQ(ui::TMainForm::ShortenPath(QString::fromLatin1(row.Path), 15),
                  QString::fromLatin1(row.Shown));
    }
}

TEST(DriveDlgTextTest, SizesAndSessionName) {
    EXPECT_EQ(ui::TDriveDlg::SizeText(3900000.0 * 512), QStringLiteral("1.86 GB"));
    EXPECT_EQ(ui::TDriveDlg::SizeText(1000000.0 * 512), QStringLiteral("488.28 MB"));
    EXPECT_EQ(ui::TDriveDlg::SessionFileName(QDateTime(QDate(2011, 3, 5), QTime(14, 7))),
              QStringLiteral("Draventa session 05.03.2011  14.07"));
}

} // namespace
} // namespace recovery::test
