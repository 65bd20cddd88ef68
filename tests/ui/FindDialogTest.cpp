// The find dialog over a FAT volume made by mkfs.fat and mtools, driven by object name: the main
// window's Find command opens it without blocking and keeps its own commands off, Start puts the hits
// into Searched and shows them, the options panel decides whether letter case and filters count, the
// type list is sorted with a letter jump, Cancel gives the window back, and a CD hides Deleted. On the
// same window, "Save file list" writes the report recovery-cli report prints, line for line.
#include "ui/dialogs/FindDialog.h"

#include "core/diskio/Device.h"
#include "core/model/CustomDirectory.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace recovery::test {
namespace {

class FindDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Image = FatFixtureImage(16);
        if (Image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
        Form->show();
        ASSERT_NO_FATAL_FAILURE(OpenFirstDriveOfImage(*Form, Script, Image));
        Dialog = Form->FindDialog();
    }

    template <typename T> T* Find(QObject& Parent, const char* Name) {
        T* found = Parent.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(found, nullptr) << Name;
        return found;
    }

    QStringList ListNames() {
        QStringList names;
        for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
            names << Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString();
        }
        names.sort();
        return names;
    }

    // Find... with Mask typed, then Start.
    void Search(const QString& Mask) {
        Form->Action("MenuFind")->trigger();
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_FALSE(Form->menuBar()->isEnabled()) << "the window's commands are off while it is open";
        auto* name = Find<QLineEdit>(*Dialog, "EditName");
        name->clear();
        QTest::keyClicks(name, Mask);
        QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    }

    std::filesystem::path Image;
    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
    ui::TFindDialog* Dialog = nullptr;
};

TEST_F(FindDialogTest, StartPutsTheHitsIntoSearchedAndShowsThem) {
    ASSERT_TRUE(Form->Action("MenuFind")->isVisible()) << "the command is offered";
    Search(QStringLiteral("txt"));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Form->menuBar()->isEnabled());
    EXPECT_EQ(Dialog->HitCount(), 3);
    const QModelIndex current = Form->TreeLeftView()->currentIndex();
    EXPECT_EQ(Form->TreeModel()->DirectoryAt(current), Form->CurrentDrive->SearchedDir.get());
    const QStringList expected = {QStringLiteral("Blåbærsyltetøy oppskrift.txt"),
                                  QStringLiteral("brev til bestemor.txt"), QStringLiteral("tom fil.txt")};
    EXPECT_EQ(ListNames(), expected);
    QStringList hits = Dialog->HitLines();
    hits.sort();
    EXPECT_EQ(hits, expected);

    // A second search starts Searched afresh.
    Search(QStringLiteral("*.pdf"));
    EXPECT_EQ(ListNames(), QStringList{QStringLiteral("Kvittering 2019.pdf")});
}

TEST_F(FindDialogTest, TheClosedPanelIgnoresCaseAndFiltersTheOpenOneDoesNot) {
    Form->Action("MenuFind")->trigger();
    Find<QCheckBox>(*Dialog, "CheckCase")->setChecked(true);
    Find<QCheckBox>(*Dialog, "CheckType")->setChecked(true);
    EXPECT_FALSE(Dialog->OptionsOpen());
    Dialog->hide();
    Search(QStringLiteral("*.TXT"));
    EXPECT_EQ(Dialog->HitCount(), 3) << "closed options: no letter case, no filter";

    Form->Action("MenuFind")->trigger();
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonOptions"), Qt::LeftButton);
    EXPECT_TRUE(Dialog->OptionsOpen());
    EXPECT_TRUE(Find<QPushButton>(*Dialog, "ButtonOptions")->text().endsWith(QStringLiteral(" <<")));
    Find<QCheckBox>(*Dialog, "CheckType")->setChecked(false);
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(Dialog->HitCount(), 0) << "case-sensitive: the names end in .txt";

    Form->Action("MenuFind")->trigger();
    Find<QCheckBox>(*Dialog, "CheckCase")->setChecked(false);
    auto* size = Find<QCheckBox>(*Dialog, "CheckSize");
    size->setChecked(true);
    Find<QLineEdit>(*Dialog, "EditName")->setText(QStringLiteral("Bilder"));
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(Dialog->HitCount(), 0) << "no folder passes the size filter";
    Form->Action("MenuFind")->trigger();
    size->setChecked(false);
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(Dialog->HitCount(), 1) << "the live folder; in the Deleted walk only deleted folders count";
}

TEST_F(FindDialogTest, TheTypeListIsSortedAndALetterJumpsToTheNextLineWithIt) {
    Form->Action("MenuFind")->trigger();
    auto* types = Find<QComboBox>(*Dialog, "ComboType");
    ASSERT_GT(types->count(), 10) << "the MIME database lists types";
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    for (int i = 1; i < types->count(); ++i) {
        ASSERT_LE(collator.compare(types->itemText(i - 1), types->itemText(i)), 0) << i;
    }
    types->setCurrentIndex(0);
    QTest::keyClick(types, Qt::Key_P, Qt::NoModifier);
    const int first = types->currentIndex();
    EXPECT_TRUE(types->itemText(first).startsWith(QLatin1Char('P'), Qt::CaseInsensitive));
    QTest::keyClick(types, Qt::Key_P, Qt::NoModifier);
    EXPECT_GT(types->currentIndex(), first);
    EXPECT_TRUE(types->itemText(types->currentIndex()).startsWith(QLatin1Char('P'), Qt::CaseInsensitive));
    // Choosing the PDF type (with the panel open) finds the deleted PDF only.
    int pdf = -1;
    const std::vector<ui::TFindDialog::TFileType> installed = ui::TFindDialog::InstalledFileTypes();
    for (std::size_t i = 0; i < installed.size(); ++i) {
        if (installed[i].second.contains(QStringLiteral(".pdf"))) {
            pdf = static_cast<int>(i);
        }
    }
    ASSERT_GE(pdf, 0);
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonOptions"), Qt::LeftButton);
    Find<QCheckBox>(*Dialog, "CheckType")->setChecked(true);
    types->setCurrentIndex(pdf);
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(Dialog->HitCount(), 1);
    EXPECT_EQ(ListNames(), QStringList{QStringLiteral("Kvittering 2019.pdf")});
}

TEST_F(FindDialogTest, CancelGivesTheWindowBackAndACDHidesDeleted) {
    Form->Action("MenuFind")->trigger();
    auto* deleted = Find<QCheckBox>(*Dialog, "CheckDeleted");
    EXPECT_FALSE(deleted->isHidden());
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonCancel"), Qt::LeftButton);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(Dialog->CancelRequested());
    EXPECT_TRUE(Form->menuBar()->isEnabled());

    Form->CurrentDrive->Device->DevType = DevTypeCDROM;
    Search(QStringLiteral("*"));
    EXPECT_TRUE(deleted->isHidden());
    EXPECT_FALSE(deleted->isChecked());
    for (const QString& name : ListNames()) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("brev"))) << "nothing of Deleted: " << name.toStdString();
    }
    EXPECT_EQ(Dialog->HitCount(), 5) << "Root: its folder and four live files";
}

TEST_F(FindDialogTest, ClosingTheWindowDuringASearchStopsItFirst) {
    Form->Action("MenuFind")->trigger();
    Find<QLineEdit>(*Dialog, "EditName")->setText(QStringLiteral("*"));
    // The close comes while the walk handles events, at its first item.
    QTimer::singleShot(0, Form.get(), &QWidget::close);
    QTest::mouseClick(Find<QPushButton>(*Dialog, "ButtonStart"), Qt::LeftButton);
    EXPECT_EQ(Dialog->HitCount(), 0) << "the walk stopped at once";
    QApplication::processEvents();
    EXPECT_FALSE(Form->isVisible()) << "the window closed after the walk";
    EXPECT_NE(Form->CurrentDrive, nullptr) << "the drives outlived the walk";
}

using SaveFileListTest = FindDialogTest;

TEST_F(SaveFileListTest, TheSavedReportIsTheCommandLinesReport) {
    ASSERT_TRUE(Form->Action("MenuSaveFileList")->isVisible());
    const std::filesystem::path folder = MakeTempDir("file-list");
    // The report's folder headings carry the time; it is left out of the comparison.
    const auto lines = [](const std::string& Text) {
        std::vector<std::string> result;
        const std::regex stamp(" on [0-9.]+  [0-9.]+  \\(");
        std::istringstream stream(Text);
        std::string line;
        while (std::getline(stream, line)) {
            result.push_back(std::regex_replace(line, stamp, " on (time)  ("));
        }
        return result;
    };
    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        Form->TreeLeftView()->selectionModel()->setCurrentIndex(Form->TreeModel()->RootIndex(1),
                                                                QItemSelectionModel::ClearAndSelect);
        const std::filesystem::path target = folder / (recursive ? "tree.txt" : "root.txt");
        Script.YesNoAnswers.push_back(recursive);
        Script.FileAnswers.push_back(target.u16string());
        Form->Action("MenuSaveFileList")->trigger();
        std::vector<std::string> args = {"report", Image.string()};
        if (recursive) {
            args.push_back("-r");
        }
        const TProgramRun cli = RunProgram(ProgramPath("recovery-cli"), args);
        ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
        const std::vector<std::string> saved = lines(ReadFile(target));
        const std::vector<std::string> shown = lines(cli.Out);
        ASSERT_GT(saved.size(), 10U);
        ASSERT_GT(shown.size(), 3U);
        // The drive shows under its own name in the window and the image's in the command line.
        EXPECT_EQ(std::vector<std::string>(saved.begin() + 3, saved.end()),
                  std::vector<std::string>(shown.begin() + 3, shown.end()));
        EXPECT_EQ(saved[5].rfind("File content of directory: \"Root\" on (time)", 0), 0U) << saved[5];
    }
    const auto asked =
        std::count_if(Script.Questions.begin(), Script.Questions.end(), [](const std::string& Q) {
            return Q.find("Generate full folder structure report (recursive)?") != std::string::npos;
        });
    EXPECT_EQ(asked, 2) << "the recursion question, once per report";
}

// The image being recovered chosen as the report's name, and "Replace it?" answered Yes: refused, and the
// image stays as it was.
TEST_F(SaveFileListTest, TheImageBeingRecoveredIsNeverTheReport) {
    const std::string before = Sha256Of(Image);
    const std::size_t questions = Script.Questions.size();
    Script.YesNoAnswers.push_back(false);
    Script.FileAnswers.push_back(Image.u16string());
    Script.OverwriteAnswers.push_back(true);
    Form->Action("MenuSaveFileList")->trigger();
    ASSERT_GT(Script.Questions.size(), questions);
    EXPECT_NE(Script.Questions.back().find("cannot be saved"), std::string::npos) << Script.Questions.back();
    EXPECT_EQ(Sha256Of(Image), before);
}

} // namespace
} // namespace recovery::test
