// The hex view's layout from the font's cell size, its line texts and its clamped movement.
#include "ui/HexDump.h"

#include "tests/ui/UiTestSupport.h"

#include <QBuffer>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

class HexDumpTest : public ::testing::Test {
protected:
    HexDumpTest() {
        TestApplication();
        View.resize(400, 200);
        View.show();
        QApplication::processEvents();
    }

    // Resizes the view so that its drawing area is Cells character cells wide.
    void SetCells(int Cells) {
        const int extra = View.width() - View.viewport()->width();
        View.resize(Cells * View.CharWidth + extra, 200);
        QApplication::processEvents();
        View.UpdateLayout();
    }

    void SetBytes(int Count) {
        Bytes.resize(Count);
        for (int i = 0; i < Count; ++i) {
            Bytes[i] = static_cast<char>(i);
        }
        Buffer.setData(Bytes);
        Buffer.open(QIODevice::ReadOnly);
        View.SetStream(&Buffer);
    }

    QApplication& Application = TestApplication();
    ui::THexDump View;
    QByteArray Bytes;
    QBuffer Buffer;
};

TEST_F(HexDumpTest, MetricsComeFromTheFixedPitchFont) {
    const QFontMetrics metrics(View.font());
    EXPECT_TRUE(QFontInfo(View.font()).fixedPitch());
    EXPECT_EQ(View.LineHeight, metrics.height() + 2);
    EXPECT_EQ(View.CharWidth, metrics.horizontalAdvance(QLatin1Char('D')) + 1);
}

TEST_F(HexDumpTest, BytesPerLineFollowTheWidth) {
    struct TCase {
        int Cells;
        bool Address;
        bool Characters;
        int BytesPerLine;
    };
    // 80 cells give 17 (lowered to 16); 50 give 10; without the two side columns 30 cells give 10.
    for (const TCase& row :
         {TCase{80, true, true, 16}, TCase{50, true, true, 10}, TCase{30, false, false, 10},
          TCase{12, true, true, 1}, TCase{200, false, true, 16}}) {
        SCOPED_TRACE(row.Cells);
        View.SetShowAddress(row.Address);
        View.SetShowCharacters(row.Characters);
        SetCells(row.Cells);
        EXPECT_EQ(View.BytesPerLine, row.BytesPerLine);
    }
}

TEST_F(HexDumpTest, AHundredBytesMakeSevenLinesAndAShortLast) {
    SetCells(80);
    SetBytes(100);
    ASSERT_EQ(View.BytesPerLine, 16);
    EXPECT_EQ(View.LineCount, 7);
    EXPECT_EQ(View.AddressText(1), QStringLiteral("      10h"));
    EXPECT_EQ(View.HexText(6).size(), 11); // four bytes: "60\t61\t62\t63"
    EXPECT_EQ(View.HexText(6), QStringLiteral("60\t61\t62\t63"));
    EXPECT_EQ(View.CharText(0).left(2), QStringLiteral(".."));
    EXPECT_EQ(View.CharText(6).size(), 4);
}

TEST_F(HexDumpTest, MovementIsClampedToTheLines) {
    SetCells(80);
    SetBytes(16 * 1000);
    View.MoveCurrent(5000);
    EXPECT_EQ(View.CurrentLine, 999);
    EXPECT_GE(View.TopLine, 999 - View.VisibleLines + 1);
    View.SetTopLine(-3);
    EXPECT_EQ(View.TopLine, 0);
    View.verticalScrollBar()->setValue(65535);
    EXPECT_EQ(View.TopLine, 999);
}

TEST_F(HexDumpTest, AnEmptyStreamStaysAtTheTop) {
    SetCells(80);
    SetBytes(0);
    EXPECT_EQ(View.LineCount, 0);
    View.MoveCurrent(10);
    View.verticalScrollBar()->setValue(300);
    EXPECT_EQ(View.TopLine, 0);
    EXPECT_EQ(View.CurrentLine, 0);
    EXPECT_TRUE(View.HexText(0).isEmpty());
}

} // namespace
} // namespace recovery::test
