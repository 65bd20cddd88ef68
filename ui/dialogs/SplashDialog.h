// The splash window shown while the windows are created: the product's picture and long name and a
// progress strip that window creation advances.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace recovery::ui {

class TSplashDialog : public QWidget {
    Q_OBJECT

public:
    TSplashDialog(const QString& ProductName, const QColor& StripColor, const QString& Version = QString());

    // Moves the strip on by one step (of Steps).
    void Advance(int Steps);

private:
    QLabel* ImageSplash = nullptr;
    QProgressBar* ProgressStrip = nullptr;
};

} // namespace recovery::ui
