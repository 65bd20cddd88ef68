// The file viewer and the view commands over a FAT volume made at test time (mkfs.fat and mtools) from
// pictures Qt writes: each kind of file lands on its page, straight from the found file's data; the
// 10 MiB question comes exactly above the limit and never for the hex view; and recovered programs,
// scripts and desktop entries are shown as hex dumps and never run, while other types reach the
// desktop only after a question, as a private copy without execute bits.
#include "ui/dialogs/ViewerDialog.h"

#include "core/config/ProcessStarter.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/OpenImage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/HexDump.h"
#include "ui/MainForm.h"
#include "ui/ViewCommands.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/models/ItemListModel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#if RECOVERY_WITH_PDF
#include <QPdfWriter>
#endif
#include <gtest/gtest.h>
#include <unistd.h>

namespace recovery::test {
namespace {

class TRecordingStarter final : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool) override {
        Started.push_back(Arguments);
        return {};
    }
    Result<void> OpenDocument(const std::string& Target) override {
        Opened.push_back(Target);
        return {};
    }
    std::vector<std::vector<std::string>> Started;
    std::vector<std::string> Opened;
};

// Where a recovered script or desktop entry would leave its mark if it ever ran.
std::filesystem::path MarkerPath() {
    return std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "viewer-marker-must-not-exist";
}

QImage TestPicture() {
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        }
    }
    return picture;
}

// The volume of the viewer tests, made once and kept in the build folder; "" when a tool is missing.
std::filesystem::path ViewerImage() {
    const std::filesystem::path image =
        std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "viewer-fixture-v2.img";
    if (std::filesystem::exists(image)) {
        return image;
    }
    const std::filesystem::path files = MakeTempDir("viewer-files");
    const QImage picture = TestPicture();
    for (const char* format : {"jpg", "png", "tif", "webp"}) {
        const QString name =
            QStringLiteral("%1/pic.%2").arg(QString::fromStdString(files.string()), QLatin1String(format));
        if (!picture.save(name, format)) {
            return {};
        }
    }
    WriteFile(files / "draw.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
                                  "<rect width='64' height='48' fill='red'/></svg>");
    WriteFile(files / "remote.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
              "width='64' height='48'><image xlink:href='file:///etc/hostname' "
              "width='64' height='48'/></svg>");
    WriteFile(files / "broken.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00 but nothing else", 27));
    WriteFile(files / "nul.txt", std::string("one\0two", 7));
    WriteFile(files / "page.htm", "<html><head><script>document.write('hidden')</script></head>"
                                  "<body><p>Fish &amp; chips &#65;&#x42; <b> bold</b></p></body></html>");
    WriteFile(files / "doc.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}Hello {\\b bold}\\par caf\\'e9}");
    const std::string marker = MarkerPath().string();
    WriteFile(files / "run.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
    WriteFile(files / "app.desktop",
              "[Desktop Entry]\nType=Application\nName=App\nExec=touch '" + marker + "'\n");
    WriteFile(files / "README", "no extension");
    WriteFile(files / "exact.txt", std::string(10485760, 'a'));
    WriteFile(files / "over.txt", std::string(10485761, 'b'));
#if RECOVERY_WITH_PDF
    {
        QPdfWriter writer(QString::fromStdString((files / "letter.pdf").string()));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 200, 200), Qt::black);
    }
#endif
    // Camera raw files keep their preview as one image of a TIFF structure: a two-image TIFF (64x48,
    // then 32x24) stands for them.
    if (!picture.save(QString::fromStdString((files / "first.png").string())) ||
        !picture.scaled(32, 24).save(QString::fromStdString((files / "second.png").string()))) {
        return {};
    }
    const TProgramRun tiff = RunProgram("/bin/sh", {"-c",
                                                    "cd \"$1\" && convert first.png second.png shot.tif && "
                                                    "for e in nef cr2 dng; do cp shot.tif shot.$e; done; "
                                                    "rm shot.tif first.png second.png",
                                                    "sh", files.string()});
    if (tiff.ExitCode != 0) {
        return {};
    }
    const std::filesystem::path building = image.string() + "." + std::to_string(getpid());
    const std::string script = "set -e; export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1; "
                               "mkfs.fat -C -F 16 -n VIEW -i 1234ABCD --invariant \"$1\" 32768 >/dev/null; "
                               "for f in \"$2\"/*; do mcopy -i \"$1\" \"$f\" ::; done";
    const TProgramRun run = RunProgram("/bin/sh", {"-c", script, "sh", building.string(), files.string()});
    if (run.ExitCode != 0) {
        std::filesystem::remove(building);
        return {};
    }
    std::filesystem::rename(building, image);
    return image;
}

struct TShown {
    QString Page;
    QString Title;
    QString Text;
    QSize Picture;
    QString FirstHexLine;
    bool BoldSeen = false;
};

class ViewerDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        std::filesystem::remove(MarkerPath());
        Image = ViewerImage();
        if (Image.empty()) {
            GTEST_SKIP() << "mkfs.fat, mtools, ImageMagick or an image writer missing";
        }
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
        Form->show();
        ASSERT_NO_FATAL_FAILURE(OpenFirstDriveOfImage(*Form, Script, Image));
        Script.Questions.clear();
        Form->ViewCommands().Viewer().ShowHook = [this](ui::TViewerDialog& Viewer) {
            TShown shown;
            shown.Page = Viewer.CurrentPage();
            shown.Title = Viewer.windowTitle();
            shown.Text = Viewer.TextPage()->toPlainText();
            shown.Picture = Viewer.CurrentPage() == QLatin1String("image") ? Viewer.PictureSize() : QSize();
            if (shown.Page == QLatin1String("hex")) {
                // At least the first four bytes, however many a line holds.
                QStringList lines;
                for (int line = 0; line < 4; ++line) {
                    lines << Viewer.HexPage()->HexText(line);
                }
                shown.FirstHexLine = lines.join(QLatin1Char('\t'));
            }
            for (QTextBlock block = Viewer.TextPage()->document()->begin(); block.isValid();
                 block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().fontWeight() == QFont::Bold &&
                        it.fragment().text().contains(QStringLiteral("bold"))) {
                        shown.BoldSeen = true;
                    }
                }
            }
            Shown.push_back(shown);
        };
    }

    void TearDown() override {
        EXPECT_FALSE(std::filesystem::exists(MarkerPath())) << "a recovered file ran";
        Program.Processes = nullptr;
    }

    void Select(const QString& Name) {
        for (int row = 0; row < Form->ListModel()->rowCount(); ++row) {
            // Short names written in small letters may show in capitals.
            if (Form->ListModel()
                    ->data(Form->ListModel()->index(row, 0))
                    .toString()
                    .compare(Name, Qt::CaseInsensitive) == 0) {
                Form->TreeRightView()->selectionModel()->setCurrentIndex(Form->ListModel()->index(row, 0),
                                                                         QItemSelectionModel::ClearAndSelect |
                                                                             QItemSelectionModel::Rows);
                return;
            }
        }
        ADD_FAILURE() << "no row " << Name.toStdString();
    }

    std::filesystem::path Image;
    TProgramContext Program;
    TScriptedInteraction Script;
    std::unique_ptr<ui::TMainForm> Form;
    std::vector<TShown> Shown;
};

TEST_F(ViewerDialogTest, EachKindOfFileLandsOnItsPage) {
    struct TCase {
        const char* Name;
        const char* Page;
        QSize Picture;
        const char* Text;
    };
    std::vector<TCase> cases = {
        {"pic.jpg", "image", {64, 48}, ""},
        {"pic.png", "image", {64, 48}, ""},
        {"pic.tif", "image", {64, 48}, ""},
        {"pic.webp", "image", {64, 48}, ""},
        {"shot.nef", "image", {32, 24}, ""}, // image 1
        {"shot.dng", "image", {32, 24}, ""}, // image 1
        {"shot.cr2", "image", {64, 48}, ""}, // image 0
        {"draw.svg", "image", {64, 48}, ""},
        {"remote.svg", "hex", {}, ""}, // refers to a file: not drawn
        {"broken.jpg", "hex", {}, ""}, // no picture in it
        {"nul.txt", "text", {}, "one two"},
        {"page.htm", "text", {}, "Fish & chips AB bold"},
        {"doc.rtf", "text", {}, "Hello bold\ncaf\xC3\xA9"},
        {"README", "hex", {}, ""},
        {"run.sh", "hex", {}, ""},
        {"app.desktop", "hex", {}, ""},
    };
#if RECOVERY_WITH_PDF
    cases.push_back({"letter.pdf", "image", {}, ""});
#endif
    ASSERT_TRUE(Form->Action("MenuViewAsFile")->isVisible());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Shown.clear();
        Select(QString::fromUtf8(c.Name));
        Form->Action("MenuViewAsFile")->trigger();
        ASSERT_EQ(Shown.size(), 1u);
        const TShown& shown = Shown.front();
        EXPECT_EQ(shown.Page, QLatin1String(c.Page));
        const QString kind = shown.Page == QLatin1String("hex") ? QStringLiteral("hex")
                             : shown.Page == QLatin1String("text") && std::string(c.Name) != "page.htm"
                                 ? QStringLiteral("text")
                                 : QStringLiteral("file");
        EXPECT_EQ(shown.Title.compare(QStringLiteral("View as %1: %2").arg(kind, QString::fromUtf8(c.Name)),
                                      Qt::CaseInsensitive),
                  0)
            << shown.Title.toStdString();
        if (c.Picture.isValid()) {
            EXPECT_EQ(shown.Picture, c.Picture);
        }
        if (shown.Page == QLatin1String("image")) {
            EXPECT_FALSE(shown.Picture.isEmpty());
        }
        if (shown.Page == QLatin1String("text")) {
            EXPECT_EQ(shown.Text.trimmed(), QString::fromUtf8(c.Text));
        }
    }
    // The page shows the bold run bold; the script's text never reached the page.
    Shown.clear();
    Select(QStringLiteral("page.htm"));
    Form->Action("MenuViewAsFile")->trigger();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(Shown.front().BoldSeen);
    EXPECT_FALSE(Shown.front().Text.contains(QStringLiteral("hidden")));
    // The hex page reads the found file's own bytes.
    Shown.clear();
    Select(QStringLiteral("broken.jpg"));
    Form->Action("MenuViewAsFile")->trigger();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(Shown.front().FirstHexLine.startsWith(QStringLiteral("FF\tD8\tFF\tE0")))
        << Shown.front().FirstHexLine.toStdString();
    EXPECT_TRUE(Script.Questions.empty()) << Script.Questions.front();
}

TEST_F(ViewerDialogTest, TheSizeQuestionComesAboveTenMebibytesAndNeverForHex) {
    struct TCase {
        const char* Name;
        const char* Action;
        std::optional<bool> Answer; // none: nothing may be asked
        bool ShownAfter;
    };
    const TCase cases[] = {
        {"exact.txt", "MenuViewAsFile", std::nullopt, true},
        {"exact.txt", "MenuViewAsText", std::nullopt, true},
        {"over.txt", "MenuViewAsFile", false, false},
        {"over.txt", "MenuViewAsFile", true, true},
        {"over.txt", "MenuViewAsText", false, false},
        {"over.txt", "PopupViewAsText", true, true},
        {"over.txt", "MenuViewAsHex", std::nullopt, true},
        {"over.txt", "PopupViewAsHex", std::nullopt, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Action);
        Shown.clear();
        Script.Questions.clear();
        if (c.Answer) {
            Script.YesNoAnswers.push_back(*c.Answer);
        }
        Select(QString::fromUtf8(c.Name));
        Form->Action(c.Action)->trigger();
        if (c.Answer) {
            ASSERT_EQ(Script.Questions.size(), 1u);
            EXPECT_EQ(Script.Questions.front(), "yesno: File size exceeds 10485760 Bytes. Continue anyway?");
        } else {
            EXPECT_TRUE(Script.Questions.empty()) << Script.Questions.front();
        }
        EXPECT_EQ(Shown.size(), c.ShownAfter ? 1u : 0u);
    }
    EXPECT_EQ(Script.Unscripted, 0);
}

TEST_F(ViewerDialogTest, RecoveredProgramsAreShownAsHexAndNeverRun) {
    // The system's own starter and desktop: nothing runnable may ever reach them.
    Form->DesktopHandler = [](const QString&) { return true; };
    for (const char* name : {"run.sh", "app.desktop"}) {
        SCOPED_TRACE(name);
        Shown.clear();
        Select(QString::fromUtf8(name));
        QTest::mouseClick(Form->findChild<QWidget*>(QStringLiteral("ButtonView")), Qt::LeftButton);
        auto* file = dynamic_cast<TCustomFile*>(Form->SelectedItems().front());
        ASSERT_NE(file, nullptr);
        Form->ViewCommands().OpenWithProgram(*file);
        // Save and view saves it, then shows it the same way.
        const auto folder = MakeTempDir("saved");
        Script.FileAnswers.push_back(folder.u16string());
        Form->Action("MenuSaveAndView")->trigger();
        ASSERT_EQ(Shown.size(), 3u);
        for (const TShown& shown : Shown) {
            EXPECT_EQ(shown.Page, QStringLiteral("hex"));
        }
        // The one file saved (its short name may show in capitals).
        std::vector<std::filesystem::path> savedFiles;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            savedFiles.push_back(entry.path());
        }
        ASSERT_EQ(savedFiles.size(), 1u);
        const auto saved = savedFiles.front();
        EXPECT_EQ(std::filesystem::status(saved).permissions() &
                      (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_exec),
                  std::filesystem::perms::none);
    }
    // Only the save folders were asked; nothing was offered for opening.
    for (const std::string& question : Script.Questions) {
        EXPECT_EQ(question, "folder: Select Directory...");
    }
    EXPECT_TRUE(Form->ViewCommands().CopyFolders().empty()) << "no copy was made";
}

TEST_F(ViewerDialogTest, OtherTypesOpenOnlyAfterTheQuestionFromAPrivateCopy) {
    TRecordingStarter starter;
    Program.Processes = &starter;
    Select(QStringLiteral("pic.png"));
    auto* file = dynamic_cast<TCustomFile*>(Form->SelectedItems().front());
    ASSERT_NE(file, nullptr);
    Script.YesNoAnswers.push_back(false);
    Form->ViewCommands().OpenWithProgram(*file);
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_NE(QString::fromStdString(Script.Questions.front())
                  .indexOf(QStringLiteral("pic.png will be copied to a private temporary folder"), 0,
                           Qt::CaseInsensitive),
              -1)
        << Script.Questions.front();
    EXPECT_TRUE(starter.Opened.empty());
    EXPECT_TRUE(Form->ViewCommands().CopyFolders().empty());

    Script.YesNoAnswers.push_back(true);
    Form->ViewCommands().OpenWithProgram(*file);
    ASSERT_EQ(starter.Opened.size(), 1u);
    const std::filesystem::path copy = starter.Opened.front();
    EXPECT_EQ(QString::fromStdString(copy.filename().string()).toLower(), QStringLiteral("pic.png"));
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(copy.parent_path().parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    QImage fromCopy(QString::fromStdString(copy.string()));
    EXPECT_EQ(fromCopy.size(), QSize(64, 48));
    EXPECT_TRUE(starter.Started.empty());
    // The copies go with the window.
    Form.reset();
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(ViewerDialogTest, AClickTogglesFittedAndNaturalSize) {
    bool toggled = false;
    Form->ViewCommands().Viewer().ShowHook = [&toggled](ui::TViewerDialog& Viewer) {
        EXPECT_TRUE(Viewer.ImageFitted());
        QTest::mouseClick(Viewer.ImagePage(), Qt::LeftButton);
        toggled = !Viewer.ImageFitted();
        EXPECT_EQ(Viewer.ImagePage()->pixmap().size(), QSize(64, 48)) << "natural size";
    };
    Select(QStringLiteral("pic.jpg"));
    Form->Action("MenuViewAsFile")->trigger();
    EXPECT_TRUE(toggled);
}

} // namespace
} // namespace recovery::test
