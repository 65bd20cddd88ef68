// The main window's item commands over a FAT volume made by mkfs.fat and mtools: renaming in place
// (refused for a sibling's name in any letter case, the old name kept; the name read from the volume
// kept beside a new one), the number cells, the properties dialog's rows and writing back, and the file
// list report printed through QPrinter into a PDF file, landscape, with the report's lines.
#include "core/model/CustomDirectory.h"
#include "core/model/FileListReport.h"
#include "core/startup/Format.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/ItemPropertiesDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class ItemCommandsTest : public ::testing::Test {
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
    }

    // Makes the list row named Name the focused one; its item.
    TCustomItem* Focus(const QString& Name) {
        ui::TItemListModel& list = *Form->ListModel();
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.data(list.index(row, 0)).toString() == Name) {
                Form->TreeRightView()->selectionModel()->setCurrentIndex(
                    list.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return list.ItemAt(row);
            }
        }
        ADD_FAILURE() << "no row " << Name.toStdString();
        return nullptr;
    }

    // Rename... and the typed name, ended with Enter in the list's editor.
    void RenameTo(const QString& Name) {
        Form->Action("MenuRename")->trigger();
        auto* editor = Form->TreeRightView()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "the in-place editor is open";
        editor->selectAll();
        QTest::keyClicks(editor, Name);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits and closes the editor through the event queue.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::filesystem::path Image;
    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(ItemCommandsTest, RenameInPlaceRefusesASiblingsNameInAnyLetterCase) {
    ASSERT_TRUE(Form->Action("MenuRename")->isVisible());
    TCustomItem* item = Focus(QStringLiteral("fragmentert fil.bin"));
    ASSERT_NE(item, nullptr);
    const struct {
        const char* Name;
        bool Refused;
    } cases[] = {
        {"bilder", true},                       // the sibling folder "Bilder"
        {"BLÅBÆRSYLTETØY OPPSKRIFT.TXT", true}, // a sibling file, non-ASCII letters in other case
        {"con.", true},                         // the safe-name function would change it
        {"Fragmentert Fil.BIN", false},         // its own name in other letters
        {"ny fil.bin", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const std::u16string before = item->GetName();
        const std::size_t questions = Script.Questions.size();
        RenameTo(QString::fromUtf8(row.Name));
        if (row.Refused) {
            EXPECT_EQ(item->GetName(), before);
            EXPECT_EQ(Script.Questions.size(), questions + 1) << "the refusal is shown";
            // A clash names the item, an unusable name itself.
            const std::string named = std::string(row.Name) == "con." ? "con." : ToUtf8(before);
            EXPECT_NE(Script.Questions.back().find(named), std::string::npos) << Script.Questions.back();
        } else {
            EXPECT_EQ(item->GetName(), ui::Us(QString::fromUtf8(row.Name)));
            EXPECT_EQ(Script.Questions.size(), questions);
        }
        EXPECT_EQ(
            Form->ListModel()->data(Form->ListModel()->index(Form->ListModel()->RowOf(item), 0)).toString(),
            ui::Qs(item->GetName()));
    }
    EXPECT_EQ(item->NameAsRead(), u"fragmentert fil.bin") << "the wipe still finds the file";
}

TEST_F(ItemCommandsTest, AFolderIsRenamedInTheTreeAgainstItsSiblingsToo) {
    ui::TDirectoryTreeModel& tree = *Form->TreeModel();
    const QModelIndex root = tree.RootIndex(1);
    ASSERT_TRUE(root.isValid());
    EXPECT_FALSE(tree.flags(root) & Qt::ItemIsEditable) << "the roots keep their names";
    QModelIndex folder;
    for (int row = 0; row < tree.rowCount(root); ++row) {
        if (tree.data(tree.index(row, 0, root)).toString() == QStringLiteral("Bilder")) {
            folder = tree.index(row, 0, root);
        }
    }
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(tree.setData(folder, QStringLiteral("FRAGMENTERT FIL.BIN"))) << "a sibling file's name";
    EXPECT_EQ(tree.data(folder).toString(), QStringLiteral("Bilder"));
    EXPECT_TRUE(tree.setData(folder, QStringLiteral("Fotografier")));
    EXPECT_EQ(tree.data(folder).toString(), QStringLiteral("Fotografier"));
    EXPECT_EQ(tree.DirectoryAt(folder)->NameAsRead(), u"Bilder");
}

TEST_F(ItemCommandsTest, NumberCellsAreEditedInPlaceWithinTheVolume) {
    auto* file = dynamic_cast<TCustomFile*>(Focus(QStringLiteral("Blåbærsyltetøy oppskrift.txt")));
    ASSERT_NE(file, nullptr);
    ui::TItemListModel& list = *Form->ListModel();
    const int row = list.RowOf(file);
    EXPECT_TRUE(list.flags(list.index(row, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(list.flags(list.index(row, 2)) & Qt::ItemIsEditable) << "dates are shown only";
    const std::size_t questions = Script.Questions.size();
    EXPECT_TRUE(list.setData(list.index(row, 1), QStringLiteral("2999")));
    EXPECT_EQ(file->Size, 2999);
    for (const char* text : {"-1", "12x", "99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(list.setData(list.index(row, 1), QString::fromLatin1(text)));
        EXPECT_EQ(file->Size, 2999);
    }
    EXPECT_EQ(Script.Questions.size(), questions + 3) << "each refusal is named";
}

TEST_F(ItemCommandsTest, ThePropertiesDialogShowsTheClassRowsAndWritesBackAfterTheChecks) {
    TCustomItem* file = Focus(QStringLiteral("fragmentert fil.bin"));
    ASSERT_NE(file, nullptr);
    ui::TItemPropertiesDialog dialog(Script, Form.get());
    using R = ui::TItemPropertiesDialog::TRow;
    dialog.Load(*file);
    for (const auto& [row, shown] : {std::pair{R::Name, true}, std::pair{R::Size, true},
                                     std::pair{R::Cluster, true}, std::pair{R::MFTEntry, false},
                                     std::pair{R::MFTEntrySector, false}, std::pair{R::RawSector, false}}) {
        SCOPED_TRACE(static_cast<int>(row));
        EXPECT_EQ(dialog.RowShown(row), shown);
    }
    EXPECT_EQ(dialog.Field(R::Size)->text(), QStringLiteral("20000"));
    // A sibling's name is refused and nothing is written, the size edit included.
    dialog.Field(R::Name)->setText(QStringLiteral("BILDER"));
    dialog.Field(R::Size)->setText(QStringLiteral("100"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_FALSE(dialog.Stored());
    EXPECT_EQ(file->GetName(), u"fragmentert fil.bin");
    EXPECT_EQ(dynamic_cast<TCustomFile*>(file)->Size, 20000);
    dialog.Field(R::Name)->setText(QStringLiteral("bitvis.bin"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    EXPECT_TRUE(dialog.Stored());
    EXPECT_EQ(file->GetName(), u"bitvis.bin");
    EXPECT_EQ(dynamic_cast<TCustomFile*>(file)->Size, 100);

    // A folder shows size 0, not to be edited.
    TCustomItem* folder = Focus(QStringLiteral("Bilder"));
    ASSERT_NE(folder, nullptr);
    dialog.Load(*folder);
    EXPECT_EQ(dialog.Field(R::Size)->text(), QStringLiteral("0"));
    EXPECT_TRUE(dialog.Field(R::Size)->isReadOnly());
    EXPECT_TRUE(dialog.RowShown(R::Cluster));
}

TEST_F(ItemCommandsTest, TheFileListIsPrintedLandscapeWithTheReportsLines) {
    if (!HaveTool("pdftotext")) {
        GTEST_SKIP() << "pdftotext (poppler-utils) missing";
    }
    ASSERT_TRUE(Form->Action("MenuPrintFileList")->isVisible());
    const std::filesystem::path pdf = MakeTempDir("print") / "list.pdf";
    bool landscape = false;
    Form->PrinterQuestion = [&](QPrinter& Printer) {
        landscape = Printer.pageLayout().orientation() == QPageLayout::Landscape;
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    };
    Script.YesNoAnswers.push_back(true); // recursive
    Form->Action("MenuPrintFileList")->trigger();
    EXPECT_TRUE(landscape);
    ASSERT_TRUE(std::filesystem::exists(pdf));

    // The lines the report gives for the same folder, dates left out (the minute may change).
    std::vector<std::string> expected;
    TFileListReport report;
    report.Write = [&](const std::u16string& Line) { expected.push_back(ToUtf8(Line)); };
    report.Run(*Form->CurrentDrive, *Form->CurrentDrive->RootDir, false, true);
    const TProgramRun text = RunProgram("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    const QRegularExpression date(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4}\\s+\\d\\d\\.\\d\\d"));
    auto normal = [&date](const std::string& Line) {
        QString shown = QString::fromStdString(Line);
        shown.replace(date, QString());
        return shown.simplified();
    };
    QStringList printed;
    for (const QString& line : QString::fromStdString(text.Out).split(QLatin1Char('\n'))) {
        const QString cleaned = normal(line.toStdString()).remove(QLatin1Char('\f'));
        if (!cleaned.isEmpty()) {
            printed << cleaned;
        }
    }
    QStringList wanted;
    for (const std::string& line : expected) {
        if (!normal(line).isEmpty()) {
            wanted << normal(line);
        }
    }
    EXPECT_EQ(printed, wanted);
    EXPECT_GT(wanted.size(), 10);
}

} // namespace
} // namespace recovery::test
