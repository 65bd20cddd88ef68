#include "ui/dialogs/SplashDialog.h"

#include "core/config/OEMSystem.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace recovery::ui {

TSplashDialog::TSplashDialog(const QString& ProductName, const QColor& StripColor)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImageSplash = new QLabel(this);
    ImageSplash->setObjectName(QStringLiteral("ImageSplash"));
    QPixmap picture;
    const Result<std::string> bytes = LoadResourceBitmap("splash.bmp");
    if (bytes.Ok()) {
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                             static_cast<uint>(bytes.Value().size()));
    }
    if (picture.isNull()) {
        picture = QPixmap(420, 240);
        picture.fill(QColor(30, 50, 120));
    }
    ImageSplash->setPixmap(picture);
    layout->addWidget(ImageSplash);
    auto* name = new QLabel(ProductName, this);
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
