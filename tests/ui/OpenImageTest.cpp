// Opening an image the ways a new user tries: the Object menu's command by its shortcut with the real
// questions (answered as they stand), a file dropped on the main window, a path named on the command
// line, and files that are no image, refused with the reason before any question.
#include "core/diskio/ImageFileDevice.h"
#include "core/model/CustomDrive.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/QtUserInteraction.h"
#include "ui/dialogs/DriveDlg.h"

#include <QComboBox>
#include <QDropEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// The desktop's own dialogs for the image questions, with only the file choice scripted.
class TRealQuestions final : public IUserInteraction {
public:
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override {
        return Real.AskSectorSize(Question);
    }
    bool AskPartitionTable(const TImageQuestion& Question) override {
        return Real.AskPartitionTable(Question);
    }
    bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) override {
        return Real.AskYesNo(Caption, Text);
    }
    TReadErrorAnswer AskReadError(const TReadErrorQuestion&) override { return TReadErrorAnswer::Abort; }
    std::optional<std::u16string> AskOpenFileName(const TFileQuestion& Question) override {
        Asked.push_back(Question);
        if (Answers.empty()) {
            return std::nullopt;
        }
        std::u16string answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowMessage(TMessageKind, const std::u16string&, const std::u16string& Text) override {
        Messages.push_back(QString::fromStdU16String(Text));
    }
    std::deque<std::u16string> Answers;
    std::vector<TFileQuestion> Asked;
    QStringList Messages;
    ui::TQtUserInteraction Real;
};

// What a modal question showed when it was accepted as it stood.
struct TSeenQuestion {
    QString Name;
    QString Text;
    QString Proposed; // the preselected sector size, or the default button's text
};

// Accepts each modal question as it comes up, with its preselected answer, and records it.
class TAcceptAsTheyStand : public QObject {
public:
    TAcceptAsTheyStand() {
        connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
        Timer.start(10);
    }
    std::vector<TSeenQuestion> Seen;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            Seen.push_back({input->objectName(), input->labelText(), input->textValue()});
            input->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Seen.push_back({box->objectName(), box->text(),
                            box->defaultButton() != nullptr ? box->defaultButton()->text() : QString()});
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->reject();
        }
    }
    QTimer Timer;
};

class OpenImageTest : public ::testing::Test {
protected:
    OpenImageTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
    }
    void MakeForm(IUserInteraction& Port) {
        Program.Interaction = &Port;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }
    std::size_t ImageDevices() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < Form->DeviceList.Count(); ++i) {
            count += dynamic_cast<TImageFileDevice*>(Form->DeviceList.Items(i)) != nullptr ? 1 : 0;
        }
        return count;
    }
    std::size_t DrivesOfImages() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < Form->DriveList.Count(); ++i) {
            const TCustomDrive* drive = Form->DriveList.Items(i);
            count += drive->Device != nullptr && dynamic_cast<TImageFileDevice*>(drive->Device) != nullptr;
        }
        return count;
    }

    TProgramContext Program;
    std::filesystem::path Temp = MakeTempDir("open-image");
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(OpenImageTest, CtrlOOpensTheSampleDiskWithTheDetectedAnswersPreselected) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    TRealQuestions port;
    port.Answers.push_back(disk.u16string());
    MakeForm(port);
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    ASSERT_EQ(Form->Action("MenuOpenImage")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    TAcceptAsTheyStand accept;
    QTest::keyClick(Form.get(), Qt::Key_O, Qt::ControlModifier);

    ASSERT_EQ(port.Asked.size(), 1u) << "the file question came from the shortcut";
    EXPECT_TRUE(port.Asked.front().FileName.empty()) << "no name filled in";
    ASSERT_EQ(accept.Seen.size(), 2u);
    EXPECT_EQ(accept.Seen[0].Name, QStringLiteral("SectorSizeQuestion"));
    EXPECT_EQ(accept.Seen[0].Proposed, QStringLiteral("512"));
    EXPECT_FALSE(accept.Seen[0].Text.contains(QStringLiteral("partition table")));
    EXPECT_EQ(accept.Seen[1].Name, QStringLiteral("PartitionTableQuestion"));
    // The sample disk has an MBR: detection says so once, and Yes is the preselected answer.
    EXPECT_EQ(accept.Seen[1].Text.count(QStringLiteral("Image is using partition table")), 1);
    EXPECT_EQ(accept.Seen[1].Proposed, QStringLiteral("&Yes"));
    EXPECT_TRUE(port.Messages.isEmpty()) << port.Messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ImageDevices(), 1u);
    EXPECT_EQ(DrivesOfImages(), 2u) << "the FAT32 and the FAT16 partition";
    EXPECT_TRUE(Form->DriveDialog()->isVisible());
    // The next file question starts in the folder of the sample disk.
    EXPECT_EQ(Form->StartFolder(), QString::fromStdString(disk.parent_path().string()));
}

TEST_F(OpenImageTest, AFileDroppedOnTheWindowOpens) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    TScriptedInteraction script;
    MakeForm(script);
    Form->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(disk.string()))});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &drop);
    QTRY_COMPARE(ImageDevices(), 1u);
    EXPECT_TRUE(script.FileQuestions.empty()) << "a dropped file is not asked for";
    EXPECT_EQ(script.ImageQuestions.size(), 2u);
    EXPECT_EQ(DrivesOfImages(), 2u);
}

TEST_F(OpenImageTest, ADragOfTwoFilesOrOfNoFileIsNotTaken) {
    TScriptedInteraction script;
    MakeForm(script);
    const QString file = QString::fromStdString((Temp / "a.img").string());
    for (const QList<QUrl>& urls :
         {QList<QUrl>{}, QList<QUrl>{QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)},
          QList<QUrl>{QUrl(QStringLiteral("https://example.org/disk.img"))}}) {
        SCOPED_TRACE(urls.size());
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(Form.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
}

TEST_F(OpenImageTest, AnImageNamedOnTheCommandLineOpensAtTheFirstActivation) {
    const std::filesystem::path disk = SampleDiskImage();
    if (disk.empty()) {
        GTEST_SKIP() << "the sample disk's tools are missing";
    }
    TScriptedInteraction script;
    MakeForm(script);
    Form->StartImage = QString::fromStdString(disk.string());
    Form->FirstActivation();
    EXPECT_EQ(ImageDevices(), 1u);
    EXPECT_TRUE(Form->StartImage.isEmpty());
    EXPECT_TRUE(script.FileQuestions.empty());
}

TEST_F(OpenImageTest, WhatIsNoImageIsRefusedWithItsReasonBeforeAnyQuestion) {
    const std::filesystem::path text = Temp / "notes.txt";
    std::ofstream(text) << "a few words, not a disk\n";
    const std::filesystem::path folder = Temp / "photos";
    std::filesystem::create_directory(folder);
    const struct {
        std::filesystem::path Path;
        const char* Reason;
    } cases[] = {
        {text, "holds less than one sector (512 bytes)"},
        {folder, "is a folder"},
        {Temp / "missing.img", "No such file or directory"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Path.string());
        TScriptedInteraction script;
        script.FileAnswers.push_back(row.Path.u16string());
        MakeForm(script);
        Form->OpenImageFile(QString());
        EXPECT_TRUE(script.ImageQuestions.empty()) << "no sector size or partition question";
        EXPECT_EQ(ImageDevices(), 0u);
        ASSERT_FALSE(script.Questions.empty());
        const std::string shown = script.Questions.back();
        EXPECT_NE(shown.find(row.Path.string()), std::string::npos) << shown;
        EXPECT_NE(shown.find(row.Reason), std::string::npos) << shown;
        Form.reset();
    }
}

} // namespace
} // namespace recovery::test
