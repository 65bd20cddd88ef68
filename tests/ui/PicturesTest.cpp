// Where pictures come from: the icon theme unless an OEM put its own picture in place of the build's
// drawing, and the marks drawn over them for deleted and found items and for conditions.
#include "ui/Pictures.h"

#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

std::string Bitmap(QColor Colour) {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes.toStdString();
}

QColor Centre(const QIcon& Icon) {
    return Icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

TEST(PicturesTest, AnOemPictureWinsOverTheThemeAndTheBuildsDrawingGivesWay) {
    TestApplication();
    ui::SetUpIconTheme();
    if (QIcon::fromTheme(QStringLiteral("folder")).isNull()) {
        GTEST_SKIP() << "no icon theme installed (adwaita-icon-theme)";
    }
    TProgramContext program;
    program.ProgramDir = MakeTempDir("pictures");
    const std::string drawn = Bitmap(QColor(0, 0, 255));
    WriteFile(program.ProgramDir / "resources" / "ours.bmp", drawn);
    WriteFile(program.ProgramDir / "resources" / "replaced.bmp", Bitmap(QColor(0, 255, 0)));
    WriteFile(program.ProgramDir / "resources" / "added.bmp", Bitmap(QColor(255, 0, 0)));
    const QByteArray sum =
        QCryptographicHash::hash(QByteArray::fromStdString(drawn), QCryptographicHash::Md5).toHex();
    WriteFile(program.ProgramDir / "resources" / "drawn.lst",
              sum.toStdString() + "  ours.bmp\n" + sum.toStdString() + "  replaced.bmp\n");

    const struct {
        const char* Name;
        bool Oem;
    } cases[] = {{"ours.bmp", false}, {"replaced.bmp", true}, {"added.bmp", true}, {"missing.bmp", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ui::IsOemPicture(row.Name), row.Oem);
        const QIcon shown = ui::ProgramIcon(row.Name, QStringLiteral("folder"));
        ASSERT_FALSE(shown.isNull());
        if (row.Oem) {
            EXPECT_EQ(Centre(shown), Centre(ui::ResourceIcon(row.Name)));
        } else {
            EXPECT_EQ(Centre(shown), Centre(QIcon::fromTheme(QStringLiteral("folder"))));
        }
    }
    // Without a theme picture of that name the build's drawing is the last resort.
    EXPECT_EQ(Centre(ui::ProgramIcon("ours.bmp", QStringLiteral("no-such-icon-anywhere"))),
              QColor(0, 0, 255));
}

TEST(PicturesTest, TheMarksAreDrawnOverThePicture) {
    TestApplication();
    QPixmap white(32, 32);
    white.fill(Qt::white);
    const QIcon base(white);
    // A point of each mark's disc that no white stroke crosses.
    const struct {
        ui::TOverlay Overlay;
        bool Red;
        QPoint Inside;
    } cases[] = {{ui::TOverlay::Deleted, true, {24, 20}},
                 {ui::TOverlay::Bad, true, {24, 20}},
                 {ui::TOverlay::Found, false, {21, 21}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.Overlay));
        const QImage marked = ui::WithOverlay(base, row.Overlay).pixmap(32, 32).toImage();
        EXPECT_EQ(marked.pixelColor(4, 4), QColor(Qt::white)) << "the picture stays where no mark is";
        const QColor mark = marked.pixelColor(row.Inside);
        EXPECT_NE(mark, QColor(Qt::white));
        EXPECT_EQ(mark.red() > mark.green(), row.Red);
    }
    EXPECT_EQ(ui::WithOverlay(base, ui::TOverlay::None).pixmap(32, 32).toImage().pixelColor(28, 28),
              QColor(Qt::white));
    const QImage good = ui::WithConditionDot(base, 1).pixmap(32, 32).toImage();
    const QColor dot = good.pixelColor(28, 4);
    EXPECT_GT(dot.green(), dot.red());
    EXPECT_EQ(ui::WithConditionDot(base, 0).pixmap(32, 32).toImage().pixelColor(28, 4), QColor(Qt::white));
}

} // namespace
} // namespace recovery::test
