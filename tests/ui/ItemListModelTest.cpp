// The file list model: Qt's model tester, the nine cells of a row (the item's own row, FAT and NTFS
// alike, with the desktop's type names), the condition and deleted filters that hide file rows while
// keeping them (folders always show), and how deleted rows are marked.
#include "ui/models/ItemListModel.h"

#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/model/ItemRow.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/raw/RawFile.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QMimeDatabase>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class ItemListModelTest : public ::testing::Test {
protected:
    ItemListModelTest() {
        TestApplication();
        Drive.CreateRootDirs();
        auto& root = Drive.MemoryRoot(1);
        root.PlannedFolders = 1;
        root.PlannedFiles = 4; // good, poor, good, poor
        root.ReadDirectory();
        Model.SetColumns(Drive.SetupColumns());
        for (const auto& child : *root.Children) {
            Items.push_back(child.get());
        }
    }

    QApplication& Application = TestApplication();
    TProgramContext Context;
    TMemoryDrive Drive;
    ui::TItemListModel Model;
    std::vector<TCustomItem*> Items;
};

TEST_F(ItemListModelTest, PassesTheModelTesterThroughFillingFilteringAndClearing) {
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetItems(Items);
    EXPECT_EQ(Model.rowCount(), 5);
    EXPECT_EQ(Model.columnCount(), 9);
    Model.SetConditionMask(ConditionPoor);
    Model.SetConditionMask(0);
    Model.Clear();
    EXPECT_EQ(Model.rowCount(), 0);
}

TEST_F(ItemListModelTest, ConditionMaskHidesFileRowsOnly) {
    Model.SetItems(Items);
    struct TCase {
        std::uint32_t Mask;
        int Rows;
    };
    for (const TCase& row :
         {TCase{15, 5}, TCase{ConditionGood, 3}, TCase{ConditionPoor, 3},
          TCase{ConditionGood | ConditionPoor, 5}, TCase{ConditionFair | ConditionUnknown, 1}, TCase{0, 1}}) {
        SCOPED_TRACE(row.Mask);
        Model.SetConditionMask(row.Mask);
        EXPECT_EQ(Model.rowCount(), row.Rows);
        EXPECT_EQ(Model.ItemCount(), 5u); // hidden rows stay in the list
        EXPECT_TRUE(Model.ItemAt(0)->IsDirectory());
    }
}

TEST_F(ItemListModelTest, CellsComeFromTheItemFields) {
    auto* file = static_cast<TCustomFile*>(Items[1]);
    file->ModifiedDate = static_cast<std::uint16_t>((2004 - 1980) * 512 + 3 * 32 + 9);
    file->ModifiedTime = static_cast<std::uint16_t>(14 * 2048 + 5 * 32);
    file->Location = u"Root\\old";
    Model.SetItems(Items);
    const int row = Model.RowOf(file);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Model.data(Model.index(row, 0)).toString(), QStringLiteral("filea.txt"));
    // Sizes carry the locale's digit grouping.
    EXPECT_EQ(Model.data(Model.index(row, 1)).toString(), QLocale().toString(1000));
    EXPECT_TRUE(Model.data(Model.index(row, 2)).toString().contains(QStringLiteral("2004")));
    EXPECT_EQ(Model.data(Model.index(row, 4)).toString(), QStringLiteral("good"));
    EXPECT_EQ(Model.data(Model.index(row, 8)).toString(), QStringLiteral("Root\\old"));
    EXPECT_EQ(Model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    // A folder has no size.
    EXPECT_TRUE(Model.data(Model.index(0, 1)).toString().isEmpty());
}

TEST_F(ItemListModelTest, FATAndNTFSItemsShowTheirOwnRowsWithTheDesktopsTypeNames) {
    TFATFile fatFile;
    fatFile.Name = u"notes.txt";
    fatFile.Size = 2048;
    fatFile.FirstCluster = 812;
    fatFile.Condition = ConditionGood;
    fatFile.AccessedDate = static_cast<std::uint16_t>((2004 - 1980) * 512 + 3 * 32 + 10);
    TFATDirectory fatFolder;
    fatFolder.Name = u"DOCS";
    fatFolder.FirstCluster = 5;
    TNTFSFile ntfsFile;
    ntfsFile.Name = u"deleted.noknowntype";
    ntfsFile.ItemFlags = ItemDeleted;
    ntfsFile.Condition = ConditionFair;
    ntfsFile.MFTfileRef = 0x0002000000000041;
    TNTFSDirectory ntfsFolder;
    ntfsFolder.Name = u"Programme";
    ntfsFolder.MFTfileRef = 35;
    TRawFile rawFile;
    rawFile.Name = u"00000001.jpg";
    rawFile.StartSector = 4096;
    const std::vector<TCustomItem*> items = {&fatFolder, &ntfsFolder, &fatFile, &ntfsFile, &rawFile};

    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetItems(items);
    ASSERT_EQ(Model.rowCount(), 5);
    // Every cell but the type is the item's own row.
    for (int row = 0; row < Model.rowCount(); ++row) {
        TItemRow expected;
        items[static_cast<std::size_t>(row)]->UpdateTreeItem(expected);
        for (int column = 0; column < Model.columnCount(); ++column) {
            if (column == ColumnType || column == ColumnSize) {
                continue; // the type from the desktop, sizes with the locale's digit grouping
            }
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            EXPECT_EQ(Model.data(Model.index(row, column)).toString(),
                      QString::fromStdU16String(expected.Cell(column)));
        }
    }
    const auto cell = [this](int Row, int Column) { return Model.data(Model.index(Row, Column)).toString(); };
    EXPECT_EQ(cell(2, ColumnSize), QLocale().toString(2048));
    EXPECT_EQ(cell(0, ColumnNumber), QStringLiteral("5"));
    EXPECT_EQ(cell(1, ColumnNumber), QStringLiteral("35"));
    EXPECT_EQ(cell(2, ColumnNumber), QStringLiteral("812"));
    EXPECT_EQ(cell(3, ColumnNumber), QStringLiteral("65"));
    EXPECT_EQ(cell(4, ColumnNumber), QStringLiteral("4096"));
    EXPECT_EQ(cell(2, ColumnAccessed), QStringLiteral("10.03.2004"));
    EXPECT_EQ(cell(2, ColumnCondition), QStringLiteral("good"));
    EXPECT_EQ(cell(3, ColumnCondition), QStringLiteral("fair"));
    EXPECT_TRUE(cell(1, ColumnCondition).isEmpty()) << "a live NTFS folder";

    // The type names: folders by name, files by their extension as the desktop knows it.
    const QMimeDatabase types;
    const QString text = types.mimeTypesForFileName(QStringLiteral("notes.txt")).value(0).comment();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(cell(0, ColumnType), QStringLiteral("File folder"));
    EXPECT_EQ(cell(1, ColumnType), QStringLiteral("File folder"));
    EXPECT_EQ(cell(2, ColumnType), text);
    EXPECT_EQ(cell(3, ColumnType), QString()) << "no type for an unknown extension";
    EXPECT_EQ(cell(4, ColumnType), types.mimeTypesForFileName(QStringLiteral("x.jpg")).value(0).comment());
}

TEST_F(ItemListModelTest, DeletedRowsHaveTheirOwnColourAndTheDeletedFilterShowsOnlyThem) {
    Items[2]->ItemFlags |= ItemDeleted; // fileb.txt
    Items[3]->ItemFlags |= ItemDeleted; // filec.txt
    QAbstractItemModelTester tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Model.SetItems(Items);
    for (int row = 0; row < Model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QVariant colour = Model.data(Model.index(row, 0), Qt::ForegroundRole);
        EXPECT_EQ(colour.isValid(), Model.ItemAt(row)->IsDeletedItem());
        if (colour.isValid()) {
            EXPECT_EQ(colour.value<QColor>(), ui::TItemListModel::DeletedColour());
        }
    }
    const struct {
        bool DeletedOnly;
        std::uint32_t Mask;
        QStringList Names;
    } cases[] = {
        {false, 15, {"Root-dir0", "filea.txt", "fileb.txt", "filec.txt", "filed.txt"}},
        {true, 15, {"Root-dir0", "fileb.txt", "filec.txt"}},
        {true, ConditionGood, {"Root-dir0", "filec.txt"}}, // both filters hold
        {true, 0, {"Root-dir0"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(::testing::Message() << row.DeletedOnly << " " << row.Mask);
        Model.SetDeletedOnly(row.DeletedOnly);
        Model.SetConditionMask(row.Mask);
        QStringList names;
        for (int line = 0; line < Model.rowCount(); ++line) {
            names << Model.data(Model.index(line, 0)).toString();
        }
        EXPECT_EQ(names, row.Names);
        EXPECT_EQ(Model.ItemCount(), 5u);
    }
}

TEST_F(ItemListModelTest, TheNameCellsToolTipIsTheWholeName) {
    Items[1]->Name = u"a very long name of a holiday photo taken on the beach at sunset, 2019.jpeg";
    Model.SetItems(Items);
    const int row = Model.RowOf(Items[1]);
    EXPECT_EQ(Model.data(Model.index(row, 0), Qt::ToolTipRole).toString(),
              QString::fromStdU16String(Items[1]->Name));
    EXPECT_FALSE(Model.data(Model.index(row, 1), Qt::ToolTipRole).isValid());
}

} // namespace
} // namespace recovery::test
