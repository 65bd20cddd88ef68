// The small dialogs by object name: the progress window's cancel, the read-error answers, the
// bad-sector table, the options dialog's OK and Save, and the exit dialog's start through the process
// port (faked: nothing is restarted).
#include "core/config/OEMIni.h"
#include "core/config/Options.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/startup/DebugBox.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/LogWindow.h"
#include "ui/dialogs/BadSecDialog.h"
#include "ui/dialogs/FormExitApp.h"
#include "ui/dialogs/LanguageDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/RetryAbortIgnoreDlg.h"
#include "ui/dialogs/StatusDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(StatusDialogTest, EscapeCancelsAndShowingAgainClearsIt) {
    TestApplication();
    TProgramContext context;
    ui::TStatusDialog dialog(context.Clock);
    dialog.StartStatus(u"Scanning devices", u"", false, false, true, u"", u"", u"Please wait...");
    dialog.Show();
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->value(), 0) << "Total 0";
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.Cancelled());
    EXPECT_TRUE(dialog.isVisible()) << "the operation hides the window, not the key";
    dialog.Hide();
    dialog.Show();
    EXPECT_FALSE(dialog.Cancelled());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.Cancelled());
    dialog.Hide();
}

TEST(RetryAbortIgnoreDlgTest, EachButtonGivesItsAnswer) {
    TestApplication();
    struct TCase {
        const char* Button;
        int Code;
        TReadErrorAnswer Answer;
    };
    for (const TCase& row :
         {TCase{"RetryBtn", 0, TReadErrorAnswer::Retry}, TCase{"IgnoreBtn", 1, TReadErrorAnswer::Ignore},
          TCase{"AbortBtn", 2, TReadErrorAnswer::Abort},
          TCase{"IgnoreAllBtn", 3, TReadErrorAnswer::IgnoreAll},
          TCase{"RetryAllBtn", 4, TReadErrorAnswer::RetryAll}}) {
        SCOPED_TRACE(row.Button);
        ui::TRetryAbortIgnoreDlg dialog;
        const QString name = QString::fromLatin1(row.Button);
        QTimer::singleShot(0, &dialog, [&dialog, name] {
            QTest::mouseClick(dialog.findChild<QPushButton*>(name), Qt::LeftButton);
        });
        const int code =
            dialog.Execute(QStringLiteral("Error reading sector 7"), QStringLiteral("Read error"));
        EXPECT_EQ(code, row.Code);
        EXPECT_EQ(ui::TRetryAbortIgnoreDlg::AnswerOfCode(code), row.Answer);
    }
    ui::TRetryAbortIgnoreDlg dialog;
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.Execute(QStringLiteral("x"), QStringLiteral("y")), 2) << "Escape is Abort";
}

TEST(BadSecDialogTest, OnlyValidRowsBecomeRanges) {
    TestApplication();
    TProgramContext context;
    TImageFileDevice device;
    device.Name = u"test device";
    device.BadSecList = {{10, 20}};
    ui::TBadSecDialog dialog;
    dialog.Load(device);
    auto* from = dialog.findChild<QLineEdit*>(QStringLiteral("EditFrom"));
    auto* to = dialog.findChild<QLineEdit*>(QStringLiteral("EditTo"));
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("ButtonAdd"));
    struct TCase {
        const char* From;
        const char* To;
    };
    // Valid: 64-bit numbers, To >= From; the others are ignored.
    for (const TCase& row : {TCase{"5000000000", "5000000010"}, TCase{"9", "3"}, TCase{"-1", "4"},
                             TCase{"x", "4"}, TCase{"7", "7"}}) {
        from->setText(QString::fromLatin1(row.From));
        to->setText(QString::fromLatin1(row.To));
        QTest::mouseClick(add, Qt::LeftButton);
    }
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckAutoAdd"))->setChecked(false);
    dialog.Store(device);
    EXPECT_FALSE(device.UseBadSecList);
    const std::vector<TBadRange> expected = {{10, 20}, {5000000000LL, 5000000010LL}, {7, 7}};
    EXPECT_EQ(device.BadSecList, expected);
}

class OptionsDialogTest : public ::testing::Test {
protected:
    OptionsDialogTest() {
        TestApplication();
        Context.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Context.OEMIni = std::make_unique<TOEMIni>(Context.ProgramDir / "oemconfig.ini");
        CreateOptions(Context);
    }
    TProgramContext Context;
};

TEST_F(OptionsDialogTest, OkTakesTheValuesForTheRunOnly) {
    ui::TOptionsDialog dialog(Context);
    dialog.Fill();
    ASSERT_TRUE(Context.Options.FindFATData);
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckFindFAT"))->setChecked(false);
    auto* skipUsed = dialog.findChild<QCheckBox*>(QStringLiteral("CheckSkipUsed"));
    ASSERT_NE(skipUsed, nullptr);
    EXPECT_TRUE(skipUsed->isChecked()) << "deleted files are read around clusters in use by default";
    skipUsed->setChecked(false);
    dialog.findChild<QLineEdit*>(QStringLiteral("EditMaxSize"))->setText(QStringLiteral("12a"));
    dialog.findChild<QLineEdit*>(QStringLiteral("EditMask"))->setText(QStringLiteral(" *.JPG;; *.PNG ;"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(Context.Options.FindFATData);
    EXPECT_FALSE(Context.Options.SkipUsedClusters);
    EXPECT_EQ(Context.Options.LostMaxSize, 2147483647) << "a size that is no number";
    EXPECT_EQ(Context.Options.FindFilesMaskList, (std::vector<std::u16string>{u"*.JPG", u"*.PNG"}));
    TOptions stored;
    EXPECT_FALSE(LoadOptions(stored, OptionsStoreSettings(Context.OEMIni.get())) && !stored.FindFATData)
        << "OK stores nothing";
}

TEST_F(OptionsDialogTest, SaveStoresWithoutClosing) {
    ui::TOptionsDialog dialog(Context);
    dialog.Fill();
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckFindNTFS"))->setChecked(false);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ButtonSave")), Qt::LeftButton);
    TOptions stored;
    ASSERT_TRUE(LoadOptions(stored, OptionsStoreSettings(Context.OEMIni.get())));
    EXPECT_FALSE(stored.FindNTFSData);
    EXPECT_TRUE(stored.FindFATData);
}

class TRecordingStarter final : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool) override {
        Started.push_back(Arguments);
        return {};
    }
    Result<void> OpenDocument(const std::string& Target) override {
        Started.push_back({"open", Target});
        return {};
    }
    std::vector<std::vector<std::string>> Started;
};

TEST(FormExitAppTest, RestartAndShutdownGoThroughTheProcessPort) {
    TestApplication();
    TRecordingStarter starter;
    ui::TFormExitApp dialog;
    EXPECT_TRUE(dialog.StartChosen(starter));
    dialog.RadioShutdown->setChecked(true);
    EXPECT_TRUE(dialog.StartChosen(starter));
    const std::vector<std::vector<std::string>> expected = {{"systemctl", "reboot"},
                                                            {"systemctl", "poweroff"}};
    EXPECT_EQ(starter.Started, expected);

    // F10 lets the program close without starting anything.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_F10); });
    EXPECT_TRUE(dialog.Execute(starter));
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Execute(starter));
    EXPECT_EQ(starter.Started.size(), 2u);
}

TEST(LogWindowTest, KeepsABoundedNumberOfLines) {
    TestApplication();
    TProgramContext context;
    context.Log.AddLine("before the window");
    ui::TLogWindow window(context.Log);
    EXPECT_EQ(window.toPlainText().toStdString(), "before the window");
    for (int i = 0; i < ui::TLogWindow::MaxLines + 500; ++i) {
        LogMsg("line " + std::to_string(i));
    }
    EXPECT_EQ(window.blockCount(), ui::TLogWindow::MaxLines);
    EXPECT_TRUE(window.toPlainText().endsWith(
        QString::fromStdString("line " + std::to_string(ui::TLogWindow::MaxLines + 499))));
    // The log object itself keeps what it keeps; the window lets go of its observer when it closes.
    { ui::TLogWindow second(context.Log); }
    EXPECT_FALSE(static_cast<bool>(context.Log.OnLine));
}

TEST(LanguageDialogTest, ListsTheLanguageFilesByTheirOwnNames) {
    TestApplication();
    TProgramContext context;
    TTranslation translation;
    ASSERT_TRUE(translation.LoadLanguageInfos(std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "lif"));
    ui::TLanguageDialog dialog;
    dialog.Fill(translation, true);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListLanguages"));
    ASSERT_EQ(list->count(), translation.LanguageCount());
    QStringList names;
    for (int row = 0; row < list->count(); ++row) {
        names << list->item(row)->text();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Deutsch"))) << names.join(QLatin1Char(',')).toStdString();
    dialog.Fill(translation, false);
    EXPECT_TRUE(list->findItems(QStringLiteral("German"), Qt::MatchExactly).size() == 1);
    list->setCurrentRow(1);
    EXPECT_EQ(dialog.SelectedIndex(), 1);
}

TEST(DesktopEntryTest, StartsTheProgramWithItsIcon) {
    const std::string entry =
        ReadFile(std::filesystem::path(RECOVERY_TEST_SOURCE_DIR) / "data" / "recovery.desktop");
    for (const char* line :
         {"[Desktop Entry]", "\nType=Application\n", "\nExec=recovery\n", "\nIcon=recovery\n",
          "\nTerminal=false\n", "\nCategories=System;Utility;Qt;\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(RECOVERY_TEST_SOURCE_DIR) / "data" / "recovery.svg"));
}

} // namespace
} // namespace recovery::test
