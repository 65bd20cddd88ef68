// The program's language as a new user meets it: asked once at the first start and kept at once, Qt's
// own buttons and the number formats in that language, and "Language..." to change it later.
#include "core/config/OEMIni.h"
#include "core/config/Options.h"
#include "core/config/Translation.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/QtLanguage.h"
#include "ui/dialogs/LanguageDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// Picks the language named Native in each language dialog that comes up, and counts the dialogs.
class TPickLanguage : public QObject {
public:
    explicit TPickLanguage(QString NativeValue) : Native(std::move(NativeValue)) {
        connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
        Timer.start(10);
    }
    int Asked = 0;

private:
    void Look() {
        auto* dialog = qobject_cast<ui::TLanguageDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        ++Asked;
        auto* list = dialog->findChild<QListWidget*>();
        const QList<QListWidgetItem*> found = list->findItems(Native, Qt::MatchExactly);
        if (!found.isEmpty()) {
            list->setCurrentItem(found.first());
        }
        dialog->accept();
    }
    QString Native;
    QTimer Timer;
};

class LanguageTest : public ::testing::Test {
protected:
    LanguageTest() { TestApplication(); }
    ~LanguageTest() override { ui::ApplyQtLanguage(QStringLiteral("en")); }

    // A run of the program: its configuration with a key for the options, the language files, the
    // options as stored, and the main window's first activation.
    std::unique_ptr<ui::TMainForm> Start(TProgramContext& Program) {
        Program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        Program.Interaction = &Script;
        Program.OEMIni = std::make_unique<TOEMIni>();
        Program.OEMIni->LoadFromPlainText("[main]\nregkey=Draventa\\LanguageTest\n");
        Program.Translation = std::make_unique<TTranslation>();
        Program.Translation->LoadLanguageInfos(Program.ProgramDir / "lif");
        auto form = std::make_unique<ui::TMainForm>(Program);
        form->DeviceScanPending = false;
        form->FirstActivation();
        return form;
    }
    TScriptedInteraction Script;
};

TEST_F(LanguageTest, TheLanguageChosenAtTheFirstStartIsAskedOnceAndKept) {
    auto pick = std::make_unique<TPickLanguage>(QStringLiteral("Deutsch"));
    {
        TProgramContext first;
        auto form = Start(first);
        EXPECT_EQ(pick->Asked, 1);
        EXPECT_EQ(first.Translation->CurrentLanguageBaseID(), 3000);
        EXPECT_EQ(form->Action("MenuOpenImage")->text(), QStringLiteral("&Abbilddatei öffnen..."));
    }
    // The next start finds the choice in the options store and asks nothing.
    TProgramContext second;
    auto form = Start(second);
    EXPECT_EQ(pick->Asked, 1);
    EXPECT_EQ(second.Options.LanguageBaseID, 3000);
    EXPECT_EQ(second.Translation->CurrentLanguageBaseID(), 3000);

    // "Language..." changes it for the next start (the language is set once per run), stored at once.
    pick.reset();
    {
        TPickLanguage english(QStringLiteral("English"));
        form->Action("MenuLanguage")->trigger();
        EXPECT_EQ(english.Asked, 1);
    }
    EXPECT_EQ(second.Translation->CurrentLanguageBaseID(), 3000);
    ASSERT_FALSE(Script.Questions.empty());
    EXPECT_NE(Script.Questions.back().find("English"), std::string::npos) << Script.Questions.back();
    form.reset();
    TProgramContext third;
    form = Start(third);
    EXPECT_EQ(third.Translation->CurrentLanguageBaseID(), 1000);
    EXPECT_EQ(form->Action("MenuOpenImage")->text(), QStringLiteral("Open &image file..."));
}

TEST_F(LanguageTest, QtsOwnButtonsAndNumbersFollowTheChosenLanguage) {
    if (!QFileInfo::exists(ui::QtCatalogueFolder() + QStringLiteral("/qtbase_de.qm"))) {
        GTEST_SKIP() << "Qt's German catalogue is not installed (qt6-translations-l10n)";
    }
    const struct {
        const char* Abbrev;
        const char* Yes;
        const char* Cancel;
        const char* Decimal;
        const char* Thousands;
    } cases[] = {
        {"de", "&Ja", "Abbrechen", "2,5", "1.234.567"},
        {"en", "&Yes", "Cancel", "2.5", "1,234,567"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Abbrev);
        ui::ApplyQtLanguage(QString::fromLatin1(row.Abbrev));
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(row.Yes));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(row.Cancel));
        EXPECT_EQ(QLocale().toString(2.5), QString::fromLatin1(row.Decimal));
        EXPECT_EQ(QLocale().toString(1234567), QString::fromLatin1(row.Thousands));
    }
}

} // namespace
} // namespace recovery::test
