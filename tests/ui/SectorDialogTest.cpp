// The range dialogs: size texts at their boundaries, fields and bars kept inside the range, 64-bit
// sector numbers, one-sector ranges, and devices of 0 or 1 sector; the CD dialog's tracks; the cluster
// dialog's sizes and crossed bars.
#include "ui/dialogs/SectorDialog.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/ClusterDialog.h"
#include "ui/dialogs/SecDlgCD.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class SectorDialogTest : public ::testing::Test {
protected:
    SectorDialogTest() { TestApplication(); }

    void Preset(std::int64_t Total, std::int64_t Min, std::int64_t Max) {
        Dialog.TotalSec = Total;
        Dialog.MinSec = Min;
        Dialog.MaxSec = Max;
        Dialog.Activate();
    }
    QLineEdit* Field(const char* Name) { return Dialog.findChild<QLineEdit*>(QString::fromLatin1(Name)); }
    QSlider* Bar(const char* Name) { return Dialog.findChild<QSlider*>(QString::fromLatin1(Name)); }
    void Type(const char* Name, const QString& Text) {
        QLineEdit* edit = Field(Name);
        edit->selectAll();
        QTest::keyClicks(edit, Text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QApplication& Application = TestApplication();
    ui::TSectorDialog Dialog;
};

TEST_F(SectorDialogTest, SizeTextAtItsBoundaries) {
    struct TCase {
        std::int64_t Sectors;
        const char* Text;
    };
    for (const TCase& row :
         {TCase{2097152, "1.00 GB"}, TCase{2048000, "0.98 GB"}, TCase{2047999, "1000.00 MB"},
          TCase{1, "0.00 MB"}, TCase{8796093022208LL, "4194304.00 GB"}}) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ui::TSectorDialog::RangeSizeText(row.Sectors, 512), QString::fromLatin1(row.Text));
    }
}

TEST_F(SectorDialogTest, TypedValuesOutsideTheRangeGoBack) {
    Preset(1000000, 100, 900000);
    EXPECT_EQ(Dialog.Start(), 100);
    EXPECT_EQ(Dialog.End(), 900000);
    Type("EditStartSec", QStringLiteral("50"));
    EXPECT_EQ(Dialog.Start(), 100);
    Type("EditEndSec", QStringLiteral("900001"));
    EXPECT_EQ(Dialog.End(), 900000);
    Type("EditStartSec", QStringLiteral("-5"));
    EXPECT_EQ(Dialog.Start(), 100);
    // Start equal to the end is a range of one sector.
    Type("EditStartSec", QStringLiteral("900000"));
    EXPECT_EQ(Dialog.Start(), 900000);
    EXPECT_EQ(Dialog.SizeText(), QStringLiteral("0.00 MB"));
}

TEST_F(SectorDialogTest, BarsMapOntoTheWholeDeviceIn64Bits) {
    Preset(1001, 0, 1000);
    Bar("TrackBarStartSec")->setValue(50);
    EXPECT_EQ(Dialog.Start(), 500);
    Bar("TrackBarStartSec")->setValue(2);
    EXPECT_EQ(Bar("TrackBarStartSec")->value(), 0);
    EXPECT_EQ(Dialog.Start(), 0);
    Bar("TrackBarEndSec")->setValue(98);
    EXPECT_EQ(Bar("TrackBarEndSec")->value(), 100);
    EXPECT_EQ(Dialog.End(), 1000);

    const std::int64_t big = 1LL << 40;
    Preset(big, 0, big - 1);
    EXPECT_EQ(Dialog.End(), big - 1);
    Bar("TrackBarEndSec")->setValue(50);
    EXPECT_EQ(Dialog.End(), (big - 1 + 1) / 2);
}

TEST_F(SectorDialogTest, DevicesOfZeroAndOneSectorDoNotDivideByZero) {
    for (std::int64_t total : {0, 1}) {
        SCOPED_TRACE(total);
        Preset(total, 0, 0);
        Bar("TrackBarStartSec")->setValue(40);
        Bar("TrackBarEndSec")->setValue(60);
        EXPECT_EQ(Dialog.Start(), 0);
        EXPECT_EQ(Dialog.End(), 0);
    }
}

TEST(SecDlgCDTest, ATrackGivesTheRange) {
    TestApplication();
    ui::TSecDlgCD dialog;
    dialog.TotalSec = 300000;
    dialog.MinSec = 7;
    dialog.MaxSec = 9;
    dialog.ClearTracks();
    dialog.Activate();
    EXPECT_EQ(dialog.MinSec, 7); // no track: the range stays as it was
    dialog.AddTrack({u"Track 1", 0, 1000});
    dialog.AddTrack({u"Track 2", 150000, 2000});
    dialog.SelectTrack(5);
    dialog.SelectTrack(1);
    EXPECT_EQ(dialog.MinSec, 150000);
    EXPECT_EQ(dialog.MaxSec, 151999);
    EXPECT_EQ(dialog.Start(), 150000);
    EXPECT_EQ(dialog.End(), 151999);
}

TEST(ClusterDialogTest, SizeAndCrossedBars) {
    TestApplication();
    ui::TClusterDialog dialog;
    dialog.FirstClus = 2;
    dialog.LastClus = 1001;
    dialog.BytesPerClus = 4096;
    dialog.Activate();
    EXPECT_EQ(dialog.SizeText(), QStringLiteral("4 MB"));
    auto* start = dialog.findChild<QSlider*>(QStringLiteral("TrackBarStartClus"));
    auto* end = dialog.findChild<QSlider*>(QStringLiteral("TrackBarEndClus"));
    auto* startField = dialog.findChild<QLineEdit*>(QStringLiteral("EditStartClus"));
    end->setValue(10);
    const QString before = startField->text();
    start->setValue(20); // crossed: the fields stay
    EXPECT_EQ(startField->text(), before);
    start->setValue(5);
    EXPECT_EQ(startField->text(), QString::number(2 + qRound(5.0 / 50 * 999)));
    startField->setText(QStringLiteral("abc"));
    dialog.TakeResult();
    EXPECT_EQ(dialog.FirstClus, 2u); // not a number: the preset stays
}

} // namespace
} // namespace recovery::test
