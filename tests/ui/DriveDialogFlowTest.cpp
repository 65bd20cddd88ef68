// The drive dialog over the machine's disks, with the disk back-ends pointed at a fake kernel tree: a
// disk whose node is a partitioned image with one FAT partition is listed on both pages and opened, a
// device is saved to an image file (and refused as its own target), and its bad-sector table is shown.
#include "core/diskio/LDiskIO.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/PDiskIO.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/models/DirectoryTreeModel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

constexpr std::uint32_t DiskSectors = 40000;
constexpr std::uint32_t PartStart = 64;
constexpr std::uint32_t PartSectors = 20000;

class DriveDialogFlowTest : public ::testing::Test {
protected:
    DriveDialogFlowTest() {
        TestApplication();
        // One fixed disk "sda" with a table entry for a FAT16 partition "sda1" at sector 64.
        Sys.AddDisk("sda", TFakeDisk(DiskSectors));
        Sys.AddPartition("sda", "sda1", 1, PartStart, PartSectors);
        std::vector<std::uint8_t> disk;
        PutSector(disk, 0, TableSector({{0x80, 0x06, PartStart, PartSectors}}));
        PutSector(disk, PartStart, FatBootSector(PartSectors));
        disk.resize(std::size_t{DiskSectors} * 512, 0);
        // A mark in the unpartitioned tail, so a copy that stops early or reads the wrong place shows.
        for (std::size_t at = disk.size() - 4096; at < disk.size(); ++at) {
            disk[at] = static_cast<std::uint8_t>(at * 7 + 3);
        }
        DiskBytes.assign(disk.begin(), disk.end());
        WriteFile(Sys.Node("sda"), DiskBytes);
        WriteFile(Sys.Node("sda1"),
                  DiskBytes.substr(std::size_t{PartStart} * 512, std::size_t{PartSectors} * 512));

        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Program.PDiskIO = CreatePDiskIO(Sys.Config());
        Program.LDiskIO = CreateLDiskIO(Sys.Config());
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->show();
    }

    ui::TDriveDlg& Dialog() { return *Form->DriveDialog(); }
    QTreeWidget& Tree(const char* Name) {
        return *Dialog().findChild<QTreeWidget*>(QString::fromLatin1(Name));
    }
    void ShowPage(int Index) {
        Dialog().findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(Index);
    }

    // The local devices listed on the physical page, by node.
    std::vector<std::string> ListedNodes() {
        std::vector<std::string> nodes;
        QTreeWidget& tree = Tree("TreePhys");
        for (int row = 0; row < tree.topLevelItemCount(); ++row) {
            tree.topLevelItem(row)->setSelected(true);
            const auto* device = dynamic_cast<const TLocalDevice*>(Dialog().SelectedDevice());
            nodes.push_back(device != nullptr ? device->NodePath : std::string("?"));
            tree.topLevelItem(row)->setSelected(false);
        }
        return nodes;
    }

    // Scans through the main window's open-drive command and selects the whole disk on the physical page.
    TLocalDevice* SelectWholeDisk() {
        Form->Action("MenuOpenDrive")->trigger();
        EXPECT_TRUE(Dialog().isVisible());
        ShowPage(1);
        QTreeWidget& tree = Tree("TreePhys");
        for (int row = 0; row < tree.topLevelItemCount(); ++row) {
            tree.topLevelItem(row)->setSelected(true);
            auto* device = dynamic_cast<TLocalDevice*>(Dialog().SelectedDevice());
            if (device != nullptr && device->NodePath == Sys.Node("sda").string()) {
                return device;
            }
            tree.topLevelItem(row)->setSelected(false);
        }
        ADD_FAILURE() << "sda is not listed";
        return nullptr;
    }

    TFakeSysfs Sys;
    std::string DiskBytes;
    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(DriveDialogFlowTest, TheOpenDriveCommandListsTheDiskAndItsPartitionAndOpensTheDrive) {
    Form->Action("MenuOpenDrive")->trigger();
    ASSERT_TRUE(Dialog().isVisible());
    EXPECT_EQ(ListedNodes(), std::vector<std::string>{Sys.Node("sda").string()})
        << "the partition is a logical device: only the whole disk is a physical one";

    ShowPage(0);
    QTreeWidget& logical = Tree("TreeLog");
    ASSERT_EQ(logical.topLevelItemCount(), 1);
    logical.topLevelItem(0)->setSelected(true);
    TCustomDrive* drive = Dialog().SelectedLogicalDrive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetFileSystemName(), u"FAT16");
    EXPECT_EQ(drive->PartSectors, std::int64_t{PartSectors});
    const auto* device = dynamic_cast<const TLocalDevice*>(drive->Device);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->NodePath, Sys.Node("sda1").string());
    EXPECT_TRUE(Dialog().MemoText().contains(QStringLiteral("FAT16"))) << Dialog().MemoText().toStdString();

    QTest::mouseClick(Dialog().findChild<QPushButton*>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(Form->CurrentDrive, drive);
    EXPECT_EQ(Form->Mode, 2);
    ui::TDirectoryTreeModel& tree = *Form->TreeModel();
    ASSERT_EQ(tree.rowCount(), 5);
    const char* names[] = {"Root", "Deleted", "Lost", "Other Lost", "Searched"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(tree.data(tree.index(row, 0)).toString(), QString::fromLatin1(names[row]));
    }

    // OK on the physical page finds the drive of the disk's own partition table.
    ASSERT_NE(SelectWholeDisk(), nullptr);
    QTest::mouseClick(Dialog().findChild<QPushButton*>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    ASSERT_EQ(Tree("TreeLog").topLevelItemCount(), 2);
}

TEST_F(DriveDialogFlowTest, SavesTheDeviceToAnImageAndRefusesTheSourceAsTarget) {
    TLocalDevice* device = SelectWholeDisk();
    ASSERT_NE(device, nullptr);
    const std::filesystem::path target = MakeTempDir("save") / "copy.img";
    Script.FileAnswers.push_back(target.u16string());
    Dialog().findChild<QAction*>(QStringLiteral("MenuSaveImagefile"))->trigger();
    ASSERT_EQ(Script.FileQuestions.size(), 1u);
    EXPECT_EQ(Script.FileQuestions[0].DefaultExtension, u"IMG");
    ASSERT_TRUE(std::filesystem::exists(target)) << "no image was written";
    EXPECT_TRUE(ReadFile(target) == DiskBytes) << "the image differs from the disk";

    auto refusals = [this] {
        return std::count_if(Script.Questions.begin(), Script.Questions.end(), [](const std::string& Text) {
            return Text.find("Could not save image file") != std::string::npos;
        });
    };
    EXPECT_EQ(refusals(), 0);
    Script.FileAnswers.push_back(Sys.Node("sda").u16string());
    Dialog().findChild<QAction*>(QStringLiteral("MenuSaveImagefile"))->trigger();
    EXPECT_EQ(refusals(), 1) << "the source itself is refused with a message";
    EXPECT_TRUE(ReadFile(Sys.Node("sda")) == DiskBytes) << "the source was written to";
}

TEST_F(DriveDialogFlowTest, TheBadSectorCommandShowsTheDevicesRanges) {
    TLocalDevice* device = SelectWholeDisk();
    ASSERT_NE(device, nullptr);
    device->BadSecList = {{100, 199}, {5000000000LL, 5000000007LL}};
    QStringList shown;
    QString label;
    QTimer::singleShot(0, &Dialog(), [&shown, &label] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("BadSecDialog")) {
            return;
        }
        label = dialog->findChild<QLabel*>(QStringLiteral("LabelDrive"))->text();
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("TableBadSec"));
        for (int row = 0; row < table->rowCount(); ++row) {
            shown << table->item(row, 0)->text() + QLatin1Char('-') + table->item(row, 1)->text();
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
    });
    Dialog().findChild<QAction*>(QStringLiteral("MenuBadSec"))->trigger();
    EXPECT_EQ(label, QString::fromStdU16String(device->Name));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("100-199"), QStringLiteral("5000000000-5000000007")}));
    const std::vector<TBadRange> kept = {{100, 199}, {5000000000LL, 5000000007LL}};
    EXPECT_EQ(device->BadSecList, kept) << "Cancel changes nothing";
}

} // namespace
} // namespace recovery::test
