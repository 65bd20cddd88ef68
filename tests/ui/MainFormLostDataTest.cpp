// The main window's lost-data and wipe commands on FAT images made at test time: "Find lost data..."
// on a volume formatted again fills Lost with the old folders, shown at once, and their files save
// byte-identical; Wipe on an image is refused with the reason and writes nothing; the wipe report
// saves as UTF-8 text, not writable by others, and never onto the disk being recovered.
#include "core/diskio/ImageFileDevice.h"
#include "core/model/CustomDrive.h"
#include "core/startup/Format.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/WipeForm.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// A FAT12 volume with two files in its root (made with mkfs.fat and mtools).
std::filesystem::path SmallImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) {
        return {};
    }
    return ToolImage("ui-wipe-v1.img", R"(
        d="$1"; rm -f "$d"
        mkfs.fat -C -F 12 -n WIPE --invariant -i 12345678 "$d" 1024 >/dev/null
        export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
        seq 1 500 > "$d.a"; printf 'keep me\n' > "$d.b"
        mcopy -i "$d" "$d.a" ::SECRET.TXT; mcopy -i "$d" "$d.b" ::OTHER.TXT; rm -f "$d.a" "$d.b")");
}

class MainFormLostDataTest : public ::testing::Test {
protected:
    MainFormLostDataTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }

    // Opens Image through the drive dialog and its first drive in the window.
    void OpenDrive(const std::filesystem::path& Image) {
        Form->show();
        ASSERT_NO_FATAL_FAILURE(OpenFirstDriveOfImage(*Form, Script, Image));
    }

    QStringList ListNames() {
        QStringList names;
        for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
            names << Form->ListModel()->data(Form->ListModel()->index(row, 0)).toString();
        }
        return names;
    }

    void SelectRow(const QString& Name) {
        const QStringList names = ListNames();
        const int row = static_cast<int>(names.indexOf(Name));
        ASSERT_GE(row, 0) << Name.toStdString();
        Form->TreeRightView()->selectionModel()->select(Form->ListModel()->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    }

    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
};

// Every file below Folder by its path relative to it.
std::map<std::string, std::filesystem::path> FilesBelow(const std::filesystem::path& Folder) {
    std::map<std::string, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), Folder).generic_string()] = entry.path();
        }
    }
    return files;
}

TEST_F(MainFormLostDataTest, FindLostDataFillsLostAndItsFilesSaveByteIdentical) {
    const auto image = FatReformatImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    OpenDrive(image);
    QAction* command = Form->Action("MenuFindLostData");
    ASSERT_TRUE(command->isVisible());
    ASSERT_TRUE(command->isEnabled());
    EXPECT_TRUE(Form->findChild<QWidget*>(QStringLiteral("ButtonFindLostData"))->isVisibleTo(Form.get()));
    command->trigger();
    ASSERT_EQ(Script.ClusterRangeQuestions.size(), 1u) << "the range is asked first";

    // Lost is selected and open, the list shows its folders: two old ones and the copied root.
    const QModelIndex lost = Form->TreeModel()->RootIndex(3);
    ASSERT_TRUE(lost.isValid());
    EXPECT_TRUE(Form->TreeLeftView()->selectionModel()->isSelected(lost));
    EXPECT_TRUE(Form->TreeLeftView()->isExpanded(lost));
    const QStringList names = ListNames();
    ASSERT_EQ(names.size(), 3) << names.join(u',').toStdString();
    const QStringList roots = names.filter(QRegularExpression(QStringLiteral("^\\(Root\\) cluster \\d+$")));
    EXPECT_EQ(roots.size(), 1) << names.join(u',').toStdString();

    // The two old folders saved through the window's save command give every old file back.
    Form->TreeRightView()->selectionModel()->clearSelection();
    for (int row = 0; row < names.size(); ++row) {
        if (!roots.contains(names[row])) {
            Form->TreeRightView()->selectionModel()->select(
                Form->ListModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    const std::filesystem::path target = MakeTempDir("lostsave");
    Script.FileAnswers.push_back(target.u16string());
    QTest::mouseClick(Form->findChild<QWidget*>(QStringLiteral("ButtonSaveTo")), Qt::LeftButton);
    const std::map<std::string, std::filesystem::path> saved = FilesBelow(target);
    for (TFixtureFile file : ReformatFiles()) {
        if (file.Path == "Rot fil.txt") {
            continue; // it lived in the root, whose copy was not selected
        }
        SCOPED_TRACE(file.Path);
        const std::string leaf = file.Path.substr(file.Path.rfind('/') + 1);
        const auto found = std::find_if(saved.begin(), saved.end(), [&leaf](const auto& Entry) {
            return Entry.first.size() >= leaf.size() &&
                   Entry.first.compare(Entry.first.size() - leaf.size(), leaf.size(), leaf) == 0;
        });
        ASSERT_NE(found, saved.end());
        // The fixture writer picks its header by the extension in any case.
        std::transform(file.Path.begin(), file.Path.end(), file.Path.begin(),
                       [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); });
        EXPECT_EQ(ReadBytes(found->second), FixtureContent(file));
    }
}

TEST_F(MainFormLostDataTest, WipeIsRefusedOnAnImageWithTheReasonAndWritesNothing) {
    const auto image = SmallImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::string before = Sha256Hex(ReadFile(image));
    OpenDrive(image);
    ASSERT_TRUE(ListNames().contains(QStringLiteral("SECRET.TXT"))) << ListNames().join(u',').toStdString();
    SelectRow(QStringLiteral("SECRET.TXT"));
    auto* button = Form->findChild<QWidget*>(QStringLiteral("ButtonWipe"));
    ASSERT_TRUE(button->isEnabled());
    const std::size_t asked = Script.Questions.size();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Script.Questions.size(), asked + 1) << "one message, no confirmation asked";
    const std::string& shown = Script.Questions.back();
    EXPECT_EQ(shown.rfind("message: Files/ folders on this device cannot be wiped.", 0), 0u) << shown;
    EXPECT_NE(shown.find("is not a partition (a block device)"), std::string::npos) << shown;
    EXPECT_EQ(Sha256Hex(ReadFile(image)), before);
    EXPECT_TRUE(ListNames().contains(QStringLiteral("SECRET.TXT")));
}

TEST_F(MainFormLostDataTest, TheWipeRunOverwritesTheSelectedFileWhereItIsMountedAndReports) {
    const auto image = SmallImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    OpenDrive(image);
    // A folder standing for the mounted volume, holding the same files; a hard link shows the overwrite.
    const std::filesystem::path mount = MakeTempDir("mounted");
    std::string secret;
    for (int line = 1; line <= 500; ++line) {
        secret += std::to_string(line) + "\n";
    }
    WriteFile(mount / "SECRET.TXT", secret);
    WriteFile(mount / "OTHER.TXT", "keep me\n");
    const std::filesystem::path keeper = MakeTempDir("keeper") / "link";
    std::error_code error;
    std::filesystem::create_hard_link(mount / "SECRET.TXT", keeper, error);
    SelectRow(QStringLiteral("SECRET.TXT"));
    const std::vector<TCustomItem*> items = Form->SelectedItems();
    ASSERT_EQ(items.size(), 1u);
    std::unique_ptr<ui::TWipeform> report = Form->RunWipe(mount, items);
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(std::filesystem::exists(mount / "SECRET.TXT"));
    EXPECT_EQ(ReadFile(mount / "OTHER.TXT"), "keep me\n");
    if (!error) {
        EXPECT_EQ(ReadFile(keeper), std::string(secret.size(), '\xAA')) << "the data itself is overwritten";
    }
    const std::vector<std::u16string>& lines = report->Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[0].find(u"Wipe report of drive: \"WIPE"), std::u16string::npos) << ToUtf8(lines[0]);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Wipe successfully finished"), lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&secret](const std::u16string& Line) {
        return Line.find(u"SECRET.TXT, " + ToUtf16(std::to_string(secret.size())) + u" bytes") !=
               std::u16string::npos;
    }));
    EXPECT_EQ(Form->ListModel()->rowCount(), 0) << "the list let go of the items before the run freed them";
    EXPECT_NE(report->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))
                  ->toPlainText()
                  .indexOf(QStringLiteral("Wipe successfully finished")),
              -1);
}

TEST_F(MainFormLostDataTest, TheWipeReportSavesAsTextAndNeverOntoTheDiskBeingRecovered) {
    const auto image = SmallImage();
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    OpenDrive(image);
    ui::TWipeform form(Script, Form.get());
    form.SetDrive(Form->CurrentDrive);
    form.AddLine(u"Wipe report of drive: \"Grüße\"");
    form.AddLine(std::u16string());
    form.AddLine(u"File wiped: /mnt/x/Æble.txt, 5242880 bytes");
    form.SetReportFileName(u"Wipe report 01.02.2026  10.11.txt");
    EXPECT_EQ(
        form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText(),
        QStringLiteral("Wipe report of drive: \"Grüße\"\n\nFile wiped: /mnt/x/Æble.txt, 5242880 bytes"));

    const std::filesystem::path folder = MakeTempDir("wipereport");
    const std::filesystem::path target = folder / "report.txt";
    Script.FileAnswers.push_back(target.u16string());
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ButtonSaveReport")), Qt::LeftButton);
    ASSERT_EQ(Script.FileQuestions.size(), 2u);
    EXPECT_EQ(Script.FileQuestions.back().FileName, u"Wipe report 01.02.2026  10.11.txt");
    EXPECT_EQ(Script.FileQuestions.back().DefaultExtension, u"TXT");
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(ReadFile(target), "Wipe report of drive: \"Gr\xC3\xBC\xC3\x9F"
                                "e\"\n\nFile wiped: /mnt/x/\xC3\x86"
                                "ble.txt, 5242880 bytes\n");
    const auto perms = std::filesystem::status(target).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::others_write | std::filesystem::perms::group_write),
              std::filesystem::perms::none);

    // The image being recovered is no place for it, nor is a link.
    Script.FileAnswers.push_back(image.u16string());
    const std::string imageBefore = Sha256Hex(ReadFile(image));
    EXPECT_FALSE(form.SaveReport());
    EXPECT_EQ(Script.Questions.back().rfind("message: The wipe report cannot be saved to", 0), 0u)
        << Script.Questions.back();
    EXPECT_EQ(Sha256Hex(ReadFile(image)), imageBefore);
    const std::filesystem::path link = folder / "link.txt";
    std::filesystem::create_symlink(folder / "elsewhere.txt", link);
    Script.FileAnswers.push_back(link.u16string());
    EXPECT_FALSE(form.SaveReport());
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.txt"));
}

} // namespace
} // namespace recovery::test
