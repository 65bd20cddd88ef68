// The folder tree model over an in-memory drive: Qt's model tester on every change, no read from data()
// or rowCount(), and sub-folders appearing only after the window reads a folder.
#include "ui/models/DirectoryTreeModel.h"

#include "core/raw/Rawdrive.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class DirectoryTreeModelTest : public ::testing::Test {
protected:
    DirectoryTreeModelTest() {
        TestApplication();
        Drive.CreateRootDirs();
        Drive.MemoryRoot(1).PlannedFolders = 3;
        Drive.MemoryRoot(1).PlannedFiles = 2;
    }

    QApplication& Application = TestApplication();
    TProgramContext Context;
    TMemoryDrive Drive;
    ui::TDirectoryTreeModel Model;
};

TEST_F(DirectoryTreeModelTest, ShowsTheFiveRootsAndReadsNothingByItself) {
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetDrive(&Drive);
    ASSERT_EQ(Model.rowCount(), 5);
    const char16_t* names[] = {u"Root", u"Deleted", u"Lost", u"Other Lost", u"Searched"};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = Model.index(row, 0);
        EXPECT_EQ(Model.data(index).toString(), QString::fromStdU16String(names[row]));
        // A folder not read yet keeps its expander but has no rows: reading is the window's business.
        EXPECT_TRUE(Model.hasChildren(index));
        EXPECT_EQ(Model.rowCount(index), 0);
    }
    EXPECT_EQ(Drive.MemoryRoot(1).ReadCount, 0);
    EXPECT_EQ(Model.RootIndex(2), Model.index(1, 0));
}

// A raw drive's finds are all under Root: its tree shows Root and Searched only.
TEST_F(DirectoryTreeModelTest, ARawDriveShowsRootAndSearchedOnly) {
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TRawdrive raw;
    raw.CreateRootDirs();
    Model.SetDrive(&raw);
    ASSERT_EQ(Model.rowCount(), 2);
    EXPECT_EQ(Model.data(Model.index(0, 0)).toString(), QStringLiteral("Root"));
    EXPECT_EQ(Model.data(Model.index(1, 0)).toString(), QStringLiteral("Searched"));
    EXPECT_EQ(Model.RootIndex(5), Model.index(1, 0));
    EXPECT_FALSE(Model.RootIndex(2).isValid());
    Model.SetDrive(nullptr);
}

TEST_F(DirectoryTreeModelTest, ChildrenReadInsertsOnlyTheSubFolders) {
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetDrive(&Drive);
    const QModelIndex root = Model.RootIndex(1);
    Drive.MemoryRoot(1).ReadDirectory();
    Model.ChildrenRead(root);
    ASSERT_EQ(Model.rowCount(root), 3);
    const QModelIndex child = Model.index(1, 0, root);
    EXPECT_EQ(Model.data(child).toString(), QStringLiteral("Root-dir1"));
    EXPECT_EQ(Model.parent(child), root);
    EXPECT_EQ(Model.IndexOf(Model.DirectoryAt(child)), child);

    // A folder read and found empty loses its expander.
    auto* empty = static_cast<TMemoryDirectory*>(Model.DirectoryAt(Model.RootIndex(3)));
    empty->ReadDirectory();
    Model.ChildrenRead(Model.RootIndex(3));
    EXPECT_FALSE(Model.hasChildren(Model.RootIndex(3)));
}

TEST_F(DirectoryTreeModelTest, ClearingDropsEveryPointerIntoTheDrive) {
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetDrive(&Drive);
    Model.Clear();
    EXPECT_EQ(Model.rowCount(), 0);
    EXPECT_FALSE(Model.RootIndex(1).isValid());
    EXPECT_EQ(Model.IndexOf(Drive.Root(1)), QModelIndex());
}

TEST_F(DirectoryTreeModelTest, TakesOverFoldersTheCoreAlreadyHolds) {
    // A session brings whole trees: they show at once without any read.
    Drive.MemoryRoot(2).PlannedFolders = 2;
    Drive.MemoryRoot(2).ReadDirectory();
    auto* inner = static_cast<TMemoryDirectory*>((*Drive.Root(2)->Children)[0].get());
    inner->ReadDirectory();
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetDrive(&Drive);
    const QModelIndex deleted = Model.RootIndex(2);
    ASSERT_EQ(Model.rowCount(deleted), 2);
    EXPECT_EQ(Model.rowCount(Model.index(0, 0, deleted)), 1);
    EXPECT_EQ(Drive.MemoryRoot(2).ReadCount, 1);
}

} // namespace
} // namespace recovery::test
