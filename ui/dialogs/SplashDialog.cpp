#include "ui/dialogs/SplashDialog.h"

#include "core/config/OEMSystem.h"
#include "ui/Pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace recovery::ui {

TSplashDialog::TSplashDialog(const QString& ProductName, const QColor& StripColor, const QString& Version)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImageSplash = new QLabel(this);
    ImageSplash->setObjectName(QStringLiteral("ImageSplash"));
    QPixmap picture;
    // The OEM's splash picture when it ships one; else a plain panel with the product's name and version.
    if (IsOemPicture("splash.bmp")) {
        const Result<std::string> bytes = LoadResourceBitmap("splash.bmp");
        if (bytes.Ok()) {
            picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                                 static_cast<uint>(bytes.Value().size()));
        }
    }
    if (picture.isNull()) {
        picture = QPixmap(420, 200);
        QPainter painter(&picture);
        QLinearGradient background(0, 0, 0, picture.height());
        background.setColorAt(0, QColor(40, 70, 140));
        background.setColorAt(1, QColor(20, 35, 80));
        painter.fillRect(picture.rect(), background);
        painter.setPen(Qt::white);
        QFont title = font();
        title.setPointSize(title.pointSize() + 10);
        title.setBold(true);
        painter.setFont(title);
        painter.drawText(picture.rect().adjusted(20, 0, -20, -40), Qt::AlignCenter | Qt::TextWordWrap,
                         ProductName);
        QFont small = font();
        painter.setFont(small);
        painter.drawText(picture.rect().adjusted(20, 120, -20, -20), Qt::AlignHCenter | Qt::AlignTop,
                         Version);
        painter.end();
    }
    ImageSplash->setPixmap(picture);
    layout->addWidget(ImageSplash);
    auto* name = new QLabel(ProductName, this);
    // The drawn panel names the product itself; the line below it is for an OEM picture.
    name->setVisible(IsOemPicture("splash.bmp"));
    name->setObjectName(QStringLiteral("LabelProduct"));
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    name->setFont(font);
    layout->addWidget(name);
    ProgressStrip = new QProgressBar(this);
    ProgressStrip->setObjectName(QStringLiteral("ProgressStrip"));
    ProgressStrip->setTextVisible(false);
    ProgressStrip->setMaximumHeight(6);
    ProgressStrip->setRange(0, 100);
    QPalette colours = ProgressStrip->palette();
    colours.setColor(QPalette::Highlight, StripColor);
    ProgressStrip->setPalette(colours);
    layout->addWidget(ProgressStrip);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        adjustSize();
        move(area.center() - rect().center());
    }
}

void TSplashDialog::Advance(int Steps) {
    const int step = Steps > 0 ? 100 / Steps : 100;
    ProgressStrip->setValue(ProgressStrip->value() + (step > 0 ? step : 1));
}

} // namespace recovery::ui
