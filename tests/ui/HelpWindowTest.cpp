// Help as a new user meets it: F1 shows our own page in the help window when the desktop has no program
// for web pages and hands it to the desktop when it has; the window follows links between our pages
// only; and the pages that ship are complete in every language, every link leading to a page.
#include "ui/dialogs/HelpWindow.h"

#include "core/config/OEMIni.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class TOpenedDocuments final : public IProcessStarter {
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

QString HelpRoot() {
    return QString::fromStdString((std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "help").string());
}

class HelpWindowTest : public ::testing::Test {
protected:
    HelpWindowTest() {
        TestApplication();
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Program.Processes = &Starter;
        Program.Translation = std::make_unique<TTranslation>();
        Program.Translation->LoadLanguageInfos(Program.ProgramDir / "lif");
        // A language is active, so the first activation asks for none.
        Program.Translation->SwitchToLanguage(1000);
        Form = std::make_unique<ui::TMainForm>(Program);
        Form->DeviceScanPending = false;
    }
    void PressF1() {
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        QTest::keyClick(Form.get(), Qt::Key_F1);
    }
    TProgramContext Program;
    TScriptedInteraction Script;
    TOpenedDocuments Starter;
    std::unique_ptr<ui::TMainForm> Form;
};

TEST_F(HelpWindowTest, F1ShowsTheContentsPageInTheHelpWindowWhenNoProgramOpensWebPages) {
    Form->DesktopHandler = [](const QString&) { return false; };
    PressF1();
    ui::THelpWindow* help = Form->HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->objectName(), QStringLiteral("HelpWindow"));
    EXPECT_TRUE(
        help->Browser()->source().toLocalFile().endsWith(QStringLiteral("/help/english/recovery.htm")));
    EXPECT_EQ(help->Browser()->documentTitle(), QStringLiteral("Contents"));
    EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("without writing to it")));
    EXPECT_TRUE(Starter.Opened.empty() && Starter.Started.empty()) << "nothing was started";
}

TEST_F(HelpWindowTest, F1HandsThePageToTheDesktopWhenItHasAProgramForWebPages) {
    Form->DesktopHandler = [](const QString& Type) { return Type == QStringLiteral("text/html"); };
    PressF1();
    EXPECT_EQ(Form->HelpWindow(), nullptr);
    ASSERT_EQ(Starter.Opened.size(), 1u);
    EXPECT_EQ(Starter.Opened.front().rfind("file://", 0), 0u);
    EXPECT_NE(Starter.Opened.front().find("/help/english/recovery.htm"), std::string::npos);
}

TEST_F(HelpWindowTest, TheWebSiteItemSaysSoWhenNoProgramOpensWebAddresses) {
    Program.OEMIni = std::make_unique<TOEMIni>();
    Program.OEMIni->LoadFromPlainText("[main]\nwebsite=https://example.org/recovery\n");
    const struct {
        bool Handler;
        std::size_t Opened;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Handler);
        std::vector<QString> asked;
        Form->DesktopHandler = [&asked, &row](const QString& Type) {
            asked.push_back(Type);
            return row.Handler;
        };
        Starter.Opened.clear();
        Script.Questions.clear();
        Form->OpenWebSite();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.front(), QStringLiteral("x-scheme-handler/https"));
        EXPECT_EQ(Starter.Opened.size(), row.Opened);
        EXPECT_EQ(Script.Questions.size(), row.Handler ? 0u : 1u);
        if (!row.Handler && !Script.Questions.empty()) {
            EXPECT_NE(Script.Questions.front().find("https://example.org/recovery"), std::string::npos);
        }
    }
}

TEST_F(HelpWindowTest, OnlyHttpAndHttpsAddressesOfTheWebSiteAndTheLogoAreOpened) {
    Form->DesktopHandler = [](const QString&) { return true; };
    const struct {
        const char* Address;
        bool Opened;
    } cases[] = {
        {"https://example.org/recovery", true},
        {"http://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"https://example.org/a b", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Address);
        Program.OEMIni = std::make_unique<TOEMIni>();
        Program.OEMIni->LoadFromPlainText(std::string("[main]\nwebsite=") + row.Address + "\n");
        Starter.Opened.clear();
        Script.Questions.clear();
        Form->OpenWebSite();
        EXPECT_EQ(Starter.Opened.size(), row.Opened ? 1u : 0u);
        EXPECT_EQ(Script.Questions.size(), row.Opened ? 0u : 1u) << "a refused address is said";
        Form->OpenLogoAddress();
        EXPECT_EQ(Starter.Opened.size(), row.Opened ? 2u : 0u);
        EXPECT_TRUE(Starter.Started.empty()) << "no command line is built";
    }
}

TEST(HelpWindowLinks, OnlyPagesOfTheHelpFolderAreFollowed) {
    TestApplication();
    const std::filesystem::path root = MakeTempDir("help");
    WriteFile(root / "english" / "a.htm", "<html><body><a href=\"b.htm\">b</a></body></html>");
    WriteFile(root / "english" / "b.htm", "<html><head><title>B</title></head><body>page b</body></html>");
    WriteFile(root / "secret.txt", "outside the language folder but inside the root");
    const std::filesystem::path outside = MakeTempDir("outside");
    WriteFile(outside / "other.htm", "<html><body>not ours</body></html>");
    std::filesystem::create_symlink(outside / "other.htm", root / "english" / "link.htm");
    ui::THelpWindow window;
    ASSERT_TRUE(window.ShowPage(QString::fromStdString(root.string()), QStringLiteral("english/a.htm")));
    const struct {
        const char* Link;
        bool Followed;
    } cases[] = {
        {"b.htm", true},
        {"https://example.org/page.htm", false},
        {"file:///etc/passwd", false},
        {"../../outside/other.htm", false},
        {"link.htm", false}, // a link planted in the folder leads out of it
        {"missing.htm", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Link);
        ASSERT_TRUE(window.ShowPage(QString::fromStdString(root.string()), QStringLiteral("english/a.htm")));
        EXPECT_EQ(window.FollowLink(QUrl(QString::fromLatin1(row.Link))), row.Followed);
        EXPECT_EQ(window.Browser()->source().fileName(),
                  QString::fromLatin1(row.Followed ? "b.htm" : "a.htm"));
        EXPECT_EQ(window.NoteText().isEmpty(), row.Followed) << window.NoteText().toStdString();
    }
    // Nor are pictures or style sheets loaded from elsewhere.
    EXPECT_FALSE(window.Browser()
                     ->loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(QString::fromStdString(
                                                                     (outside / "other.htm").string())))
                     .isValid());
    EXPECT_FALSE(
        window.Browser()
            ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("https://example.org/x.png")))
            .isValid());
    EXPECT_FALSE(
        window.ShowPage(QString::fromStdString(root.string()), QStringLiteral("../outside/other.htm")));
}

TEST(HelpPages, EveryLanguageShipsTheSamePagesAndEveryLinkLeadsToOne) {
    TestApplication();
    const QDir root(HelpRoot());
    const QStringList languages = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(languages, (QStringList{QStringLiteral("english"), QStringLiteral("german")}));
    const QStringList pages =
        QDir(root.filePath(QStringLiteral("english"))).entryList({QStringLiteral("*.htm")});
    for (const char* page : {"recovery.htm", "userguide.htm", "browse.htm", "roots.htm", "save.htm",
                             "sessions.htm", "options.htm"}) {
        EXPECT_TRUE(pages.contains(QString::fromLatin1(page))) << page;
    }
    const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
    for (const QString& language : languages) {
        const QDir folder(root.filePath(language));
        EXPECT_EQ(folder.entryList({QStringLiteral("*.htm")}), pages) << language.toStdString();
        for (const QString& page : pages) {
            SCOPED_TRACE((language + QLatin1Char('/') + page).toStdString());
            QFile file(folder.filePath(page));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << "a title for the window";
            for (auto match = link.globalMatch(text); match.hasNext();) {
                const QString target = match.next().captured(1);
                const QString fileName = target.section(QLatin1Char('#'), 0, 0);
                EXPECT_TRUE(pages.contains(fileName)) << target.toStdString();
                if (target.contains(QLatin1Char('#'))) {
                    QFile linked(folder.filePath(fileName));
                    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
                    EXPECT_TRUE(
                        QString::fromUtf8(linked.readAll())
                            .contains(QStringLiteral("name=\"%1\"").arg(target.section(QLatin1Char('#'), 1))))
                        << target.toStdString();
                }
            }
        }
    }
}

} // namespace
} // namespace recovery::test
