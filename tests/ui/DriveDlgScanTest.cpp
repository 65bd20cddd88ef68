// The drive dialog's lost-drive scans on a disk image made at test time (FAT16 at 63, FAT32 at 20480,
// NTFS at 102400): with its partition table zeroed, the quick scan from the right-hand panel lists the
// three volumes as lost drives and OK opens one; the option hides them; OK on the physical page asks
// about the drives found before and scans; the full scan asks for its sector range and scans only that.
#include "core/diskio/ImageFileDevice.h"
#include "core/model/CustomDrive.h"
#include "tests/support/LostDriveFixtures.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/models/ItemListModel.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// The scripted port, with the sector range questions kept for the test to look at.
class TRangeRecorder final : public IUserInteraction {
public:
    explicit TRangeRecorder(TScriptedInteraction& ScriptValue) : Script(ScriptValue) {}
    void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) override {
        Script.ShowMessage(Kind, Caption, Text);
    }
    bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) override {
        return Script.AskYesNo(Caption, Text);
    }
    TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) override {
        return Script.AskReadError(Question);
    }
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override {
        return Script.AskSectorSize(Question);
    }
    bool AskPartitionTable(const TImageQuestion& Question) override {
        return Script.AskPartitionTable(Question);
    }
    std::optional<std::u16string> AskOpenFileName(const TFileQuestion& Question) override {
        return Script.AskOpenFileName(Question);
    }
    std::optional<TSectorRange> AskSectorRange(const TSectorRangeQuestion& Question) override {
        Ranges.push_back(Question);
        if (Cancel) {
            return std::nullopt;
        }
        return Script.AskSectorRange(Question);
    }
    TScriptedInteraction& Script;
    std::vector<TSectorRangeQuestion> Ranges;
    bool Cancel = false;
};

class DriveDlgScanTest : public ::testing::Test {
protected:
    DriveDlgScanTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Port;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }

    // A copy of the lost-drive disk with the sectors Zeroed cleared; "" when a tool is missing.
    std::filesystem::path WipedDisk(const std::vector<std::int64_t>& Zeroed) {
        const std::filesystem::path disk = LostDriveDisk();
        if (disk.empty()) {
            return {};
        }
        std::string bytes = ReadFile(disk);
        for (const std::int64_t sector : Zeroed) {
            std::fill_n(bytes.begin() + sector * 512, 512, '\0');
        }
        const std::filesystem::path copy = MakeTempDir("scan") / "disk.img";
        WriteFile(copy, bytes);
        return copy;
    }

    ui::TDriveDlg& Dialog() { return *Form->DriveDialog(); }
    template <typename T> T* Find(const char* Name) {
        T* found = Dialog().findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(found, nullptr) << Name;
        return found;
    }

    // Opens the image through the drive dialog and selects its device on the physical page.
    void OpenAndSelectDevice(const std::filesystem::path& Image) {
        ASSERT_NO_FATAL_FAILURE(AddImageInDriveDialog(*Form, Script, Image));
        ASSERT_EQ(Form->DeviceList.Count(), 1u);
        Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
        auto* devices = Find<QTreeWidget>("TreePhys");
        ASSERT_EQ(devices->topLevelItemCount(), 1);
        devices->topLevelItem(0)->setSelected(true);
    }

    // The drives listed on the logical page, by their offsets.
    std::vector<std::int64_t> ListedOffsets() {
        std::vector<std::int64_t> offsets;
        auto* tree = Find<QTreeWidget>("TreeLog");
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            const auto* drive = reinterpret_cast<const TCustomDrive*>(
                tree->topLevelItem(row)->data(0, Qt::UserRole).value<quintptr>());
            offsets.push_back(drive->PartOfs);
        }
        std::sort(offsets.begin(), offsets.end());
        return offsets;
    }

    QStringList ListedNames() {
        QStringList names;
        auto* tree = Find<QTreeWidget>("TreeLog");
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            names << tree->topLevelItem(row)->text(0);
        }
        return names;
    }

    TProgramContext Program;
    TScriptedInteraction Script;
    TRangeRecorder Port{Script};
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(DriveDlgScanTest, TheQuickScanListsTheLostDrivesAndOkOpensOne) {
    const auto image = WipedDisk({0});
    if (image.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    }
    Form->show();
    OpenAndSelectDevice(image);
    EXPECT_EQ(Form->DriveList.Count(), 0u) << "the zeroed table names no drive";
    EXPECT_TRUE(Find<QWidget>("PanelFindingDrives")->isVisible());
    auto* quick = Find<QPushButton>("ButtonQuickScan");
    ASSERT_TRUE(quick->isEnabled());
    EXPECT_TRUE(Find<QAction>("MenuQuickscan")->isEnabled());

    QTest::mouseClick(quick, Qt::LeftButton);
    ASSERT_EQ(Port.Ranges.size(), 1u);
    EXPECT_EQ(Port.Ranges[0].MinSec, 0);
    EXPECT_EQ(Port.Ranges[0].MaxSec, LostDiskSectors - 1);
    EXPECT_EQ(Port.Ranges[0].InfoText, u"Select the sector range to scan for your logical drives.");
    EXPECT_TRUE(Dialog().isVisible()) << "the dialog shows again after the scan";
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    EXPECT_EQ(ListedOffsets(), (std::vector<std::int64_t>{LostFAT16Start, LostFAT32Start, LostNTFSStart}));
    for (const QString& name : ListedNames()) {
        EXPECT_TRUE(name.contains(QStringLiteral("(lost)"))) << name.toStdString();
    }

    // A lost drive says what it is, and OK opens it with its files.
    auto* tree = Find<QTreeWidget>("TreeLog");
    TCustomDrive* fat32 = nullptr;
    for (int row = 0; row < tree->topLevelItemCount() && fat32 == nullptr; ++row) {
        tree->clearSelection();
        tree->topLevelItem(row)->setSelected(true);
        if (Dialog().SelectedLogicalDrive()->PartOfs == LostFAT32Start) {
            fat32 = Dialog().SelectedLogicalDrive();
        }
    }
    ASSERT_NE(fat32, nullptr);
    EXPECT_EQ(Dialog().StatusText(),
              QStringLiteral("A lost drive which is not listed in partition table of your drive"));
    EXPECT_TRUE(Find<QPushButton>("ButtonFullScan")->isEnabled())
        << "a drive's sectors can get the full scan";
    EXPECT_FALSE(quick->isEnabled()) << "the quick scan looks at devices only";
    QTest::mouseClick(Find<QPushButton>("ButtonOK"), Qt::LeftButton);
    EXPECT_FALSE(Dialog().isVisible());
    ASSERT_EQ(Form->CurrentDrive, fat32);
    QStringList files;
    for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
        files << Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString();
    }
    EXPECT_TRUE(files.contains(QStringLiteral("NUMBERS.TXT"), Qt::CaseInsensitive))
        << files.join(u',').toStdString();

    // With ShowLostDrives off the drives stay in the list but are not shown.
    Program.Options.ShowLostDrives = false;
    Dialog().ShowDriveDialog(true);
    EXPECT_TRUE(ListedOffsets().empty());
    EXPECT_EQ(Form->DriveList.Count(), 3u);
    Program.Options.ShowLostDrives = true;
    Dialog().RefreshTrees();
    EXPECT_EQ(ListedOffsets().size(), 3u);

    // OK on the physical page offers to clear them first; Yes does, and the scan finds them again.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    ASSERT_EQ(Find<QTreeWidget>("TreePhys")->topLevelItemCount(), 1)
        << "a scanned image stays on the physical page";
    Find<QTreeWidget>("TreePhys")->topLevelItem(0)->setSelected(true);
    Script.YesNoAnswers.push_back(true);
    QTest::mouseClick(Find<QPushButton>("ButtonOK"), Qt::LeftButton);
    EXPECT_NE(std::find(Script.Questions.begin(), Script.Questions.end(),
                        "yesno: Remove previously found lost drives from list for clear displaying?"),
              Script.Questions.end())
        << ::testing::PrintToString(Script.Questions);
    EXPECT_EQ(Form->CurrentDrive, nullptr) << "the open lost drive was let go before it was freed";
    EXPECT_EQ(Form->DriveList.Count(), 3u) << "no duplicate of a drive found again";
    EXPECT_EQ(ListedOffsets().size(), 3u);
}

TEST_F(DriveDlgScanTest, TheFullScanAsksForItsRangeAndScansOnlyThat) {
    // Table and FAT16 boot sector gone: only the full scan finds that volume again, by its FATs.
    const auto image = WipedDisk({0, LostFAT16Start});
    if (image.empty()) {
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    }
    Form->show();
    OpenAndSelectDevice(image);
    auto* full = Find<QPushButton>("ButtonFullScan");
    ASSERT_TRUE(full->isEnabled());

    // Cancel in the range dialog scans nothing and shows the dialog again.
    Port.Cancel = true;
    Find<QAction>("MenuFullscanfindformat")->trigger();
    Port.Cancel = false;
    ASSERT_EQ(Port.Ranges.size(), 1u);
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Form->DriveList.Count(), 0u);

    // A range that ends before the volume finds nothing.
    Find<QTreeWidget>("TreePhys")->topLevelItem(0)->setSelected(true);
    Script.RangeAnswers.push_back(TSectorRange{0, LostFAT16Start - 1});
    QTest::mouseClick(full, Qt::LeftButton);
    ASSERT_EQ(Port.Ranges.size(), 2u);
    EXPECT_EQ(Port.Ranges[1].MaxSec, LostDiskSectors - 1);
    EXPECT_EQ(Form->DriveList.Count(), 0u);

    // The FAT16 volume's sectors bring it back without its boot sector.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    Find<QTreeWidget>("TreePhys")->topLevelItem(0)->setSelected(true);
    Script.RangeAnswers.push_back(TSectorRange{0, LostFAT32Start - 1});
    QTest::mouseClick(full, Qt::LeftButton);
    const QStringList names = ListedNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& Name) {
        return Name.contains(QStringLiteral("FAT (without BootSec)"));
    })) << names.join(u',').toStdString();
    for (const std::int64_t offset : ListedOffsets()) {
        EXPECT_LT(offset, LostFAT32Start) << "nothing outside the range chosen";
    }
    // ShowRebuiltDrives off hides what the full scan rebuilt.
    Program.Options.ShowRebuiltDrives = false;
    Dialog().RefreshTrees();
    EXPECT_TRUE(ListedNames().isEmpty());
}

} // namespace
} // namespace recovery::test
