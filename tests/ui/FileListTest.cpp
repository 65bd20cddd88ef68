// The file list over the sample disk at the main window's default size: every size, date and type is
// shown whole, names that are cut keep their whole text as tool tip, deleted rows are drawn in their
// colour, the View menu's Deleted filter shows only deleted files, and the totals round up.
#include "core/model/CustomDirectory.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class FileListTest : public ::testing::Test {
protected:
    FileListTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }
    // Opens the first drive of the sample disk (the FAT32 partition) and shows the folder Name of Root
    // (or of Deleted when Root is 2); false when the folder is not there.
    bool ShowFolder(int Root, const QString& Name) {
        Form->show();
        Form->OpenImageFile(QString::fromStdString(SampleDiskImage().string()));
        auto* tree = Form->DriveDialog()->findChild<QTreeWidget*>(QStringLiteral("TreeLog"));
        if (tree == nullptr || tree->topLevelItemCount() == 0) {
            return false;
        }
        tree->topLevelItem(0)->setSelected(true);
        Form->DriveDialog()->ButtonOKClick();
        ui::TDirectoryTreeModel& folders = *Form->TreeModel();
        const QModelIndex root = folders.RootIndex(Root);
        Form->TreeLeftView()->expand(root);
        for (int row = 0; row < folders.rowCount(root); ++row) {
            const QModelIndex node = folders.index(row, 0, root);
            if (folders.data(node).toString() == Name) {
                Form->TreeLeftView()->selectionModel()->setCurrentIndex(node,
                                                                        QItemSelectionModel::ClearAndSelect);
                return Form->ListModel()->rowCount() > 0;
            }
        }
        return false;
    }
    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(FileListTest, SizesDatesAndTypesFitTheirColumnsAtTheDefaultWindowSize) {
    if (SampleDiskImage().empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    ASSERT_TRUE(ShowFolder(1, QStringLiteral("Urlaub Sommer 2023")));
    QTreeView& list = *Form->TreeRightView();
    ui::TItemListModel& model = *Form->ListModel();
    const QFontMetrics metrics(list.font());
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column : {1, 2, 5}) {
            const QString text = model.data(model.index(row, column)).toString();
            SCOPED_TRACE(text.toStdString());
            const int icon = column == 0 ? list.iconSize().width() : 0;
            EXPECT_LE(metrics.horizontalAdvance(text) + icon, list.columnWidth(column))
                << "column " << column;
        }
        // A name that does not fit is cut in the middle and shown whole as tool tip.
        const QString name = model.data(model.index(row, 0)).toString();
        EXPECT_EQ(model.data(model.index(row, 0), Qt::ToolTipRole).toString(), name);
    }
    EXPECT_EQ(list.textElideMode(), Qt::ElideMiddle);
    // The name column is never squeezed below a readable width.
    EXPECT_GE(list.columnWidth(0), 12 * list.fontMetrics().averageCharWidth());
}

TEST_F(FileListTest, TheDeletedFilterShowsOnlyDeletedFilesInTheirColour) {
    if (SampleDiskImage().empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    ASSERT_TRUE(ShowFolder(1, QStringLiteral("Fotos")));
    auto names = [this](bool DeletedOnly) {
        ui::TItemListModel& model = *Form->ListModel();
        QStringList found;
        for (int row = 0; row < model.rowCount(); ++row) {
            const TCustomItem* item = model.ItemAt(row);
            EXPECT_EQ(model.data(model.index(row, 0), Qt::ForegroundRole).isValid(), item->IsDeletedItem());
            if (DeletedOnly) {
                EXPECT_TRUE(item->IsDirectory() || item->IsDeletedItem())
                    << model.data(model.index(row, 0)).toString().toStdString();
            }
            found << model.data(model.index(row, 0)).toString();
        }
        return found;
    };
    // Below Root the folder's files are live: the filter hides every one of them.
    const QStringList all = names(false);
    EXPECT_TRUE(all.contains(QStringLiteral("Café de Flore.jpg")));
    Form->Action("MenuDeletedOnly")->trigger();
    EXPECT_TRUE(Form->Action("MenuDeletedOnly")->isChecked());
    EXPECT_TRUE(names(true).isEmpty());
    Form->Action("MenuDeletedOnly")->trigger();
    EXPECT_EQ(names(false), all);

    // Below Deleted they are deleted: the filter keeps them, drawn in the deleted colour.
    Form.reset();
    Form = std::make_unique<ui::TMainForm>(Program);
    Form->DeviceScanPending = false;
    ASSERT_TRUE(ShowFolder(2, QStringLiteral("Fotos")));
    const QStringList deletedFiles = names(false);
    EXPECT_TRUE(deletedFiles.contains(QStringLiteral("IMG_0042.JPG")) ||
                deletedFiles.contains(QStringLiteral("_MG_0042.JPG")))
        << deletedFiles.join(QLatin1Char(',')).toStdString();
    Form->Action("MenuDeletedOnly")->trigger();
    EXPECT_EQ(names(true), deletedFiles);
}

TEST(FileListTotals, KilobytesAreRoundedUp) {
    const struct {
        long long Bytes;
        long long Kilobytes;
    } cases[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {4817 + 61440, 65}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Bytes);
        EXPECT_EQ(ui::TMainForm::KiloBytesText(row.Bytes),
                  QLocale().toString(row.Kilobytes) + QStringLiteral(" KB"));
    }
}

TEST(FileListTotals, ARootCountsWhatLiesBelowItAFolderItsOwnFiles) {
    TProgramContext context;
    TMemoryDrive drive;
    drive.CreateRootDirs();
    TMemoryDirectory& root = drive.MemoryRoot(1);
    root.PlannedFolders = 1;
    root.PlannedFiles = 2; // 1000 + 2000 bytes, and a folder
    root.ReadDirectory();
    auto& folder = static_cast<TMemoryDirectory&>(*root.Children->front());
    ASSERT_TRUE(folder.IsDirectory());
    folder.PlannedFiles = 3; // 1000 + 2000 + 3000 bytes
    folder.ReadDirectory();
    EXPECT_EQ(ui::TMainForm::FileBytes(root, false), 3000);
    EXPECT_EQ(ui::TMainForm::FileBytes(root, true), 9000);
    EXPECT_EQ(ui::TMainForm::FileBytes(folder, true), 6000);
    // A folder not read yet counts nothing (the total never reads the disk).
    EXPECT_EQ(ui::TMainForm::FileBytes(drive.MemoryRoot(2), true), 0);
}

} // namespace
} // namespace recovery::test
