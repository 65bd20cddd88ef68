// The file list model: Qt's model tester, the nine cells of a row, the condition and deleted filters
// that hide file rows while keeping them (folders always show), and how deleted rows are marked.
#include "ui/models/ItemListModel.h"

#include "tests/ui/UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QLocale>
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
