// The desktop program's answer to the lost-data searches' cluster range question: the cluster dialog
// preset with the range offered, the typed range on OK, nothing on Cancel, and cluster numbers beyond
// what the dialog shows cut to its 32 bits; a sector range with tracks asked through the CD dialog.
#include "ui/QtUserInteraction.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/ClusterDialog.h"
#include "ui/dialogs/SecDlgCD.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

// Answers the next modal cluster dialog: the fields as typed, then OK (or Cancel).
void AnswerClusterDialog(const QString& Start, const QString& End, bool Ok, QString* StartShown = nullptr) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<ui::TClusterDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* start = dialog->findChild<QLineEdit*>(QStringLiteral("EditStartClus"));
        auto* end = dialog->findChild<QLineEdit*>(QStringLiteral("EditEndClus"));
        ASSERT_NE(start, nullptr);
        ASSERT_NE(end, nullptr);
        if (StartShown != nullptr) {
            *StartShown = start->text();
        }
        if (!Start.isEmpty()) {
            start->setText(Start);
            end->setText(End);
        }
        dialog->findChild<QPushButton*>(Ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn"))->click();
    });
}

TEST(QtUserInteractionTest, TheClusterRangeComesFromTheClusterDialog) {
    TestApplication();
    ui::TQtUserInteraction port;
    QString shown;
    AnswerClusterDialog(QString(), QString(), true, &shown);
    const std::optional<TClusterRange> whole = port.AskClusterRange({2, 4097, 4096});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(shown, QStringLiteral("2"));
    EXPECT_EQ(whole->First, 2);
    EXPECT_EQ(whole->Last, 4097);

    AnswerClusterDialog(QStringLiteral("100"), QStringLiteral("200"), true);
    const std::optional<TClusterRange> typed = port.AskClusterRange({2, 4097, 4096});
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->First, 100);
    EXPECT_EQ(typed->Last, 200);

    AnswerClusterDialog(QString(), QString(), false);
    EXPECT_FALSE(port.AskClusterRange({2, 4097, 4096}).has_value());

    // A 64-bit range is shown within the dialog's 32 bits; the drive clamps what comes back.
    AnswerClusterDialog(QString(), QString(), true);
    const std::optional<TClusterRange> wide = port.AskClusterRange({1, 0x1FFFFFFFFLL, 512});
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->First, 1);
    EXPECT_EQ(wide->Last, 0xFFFFFFFFLL);
}

TEST(QtUserInteractionTest, ASectorRangeWithTracksComesFromTheCdDialog) {
    TestApplication();
    ui::TQtUserInteraction port;
    TSectorRangeQuestion question;
    question.TotalSec = 300000;
    question.BytesPerSec = 2048;
    question.MinSec = 0;
    question.MaxSec = 299999;
    question.Tracks = {{u"Track 1 (Data)", 0, 1000}, {u"Track 4 (Data)", 150000, 2000}};
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ui::TSecDlgCD*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        dialog->SelectTrack(1);
        dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    });
    const std::optional<TSectorRange> range = port.AskSectorRange(question);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->Start, 150000);
    EXPECT_EQ(range->End, 151999);
}

} // namespace
} // namespace recovery::test
