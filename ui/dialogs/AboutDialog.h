// "About": the product's name, version and build from the OEM configuration, its web address and the
// note that the program only reads the disks it recovers from.
#pragma once

#include <QDialog>

namespace recovery {
class TProgramContext;
}

namespace recovery::ui {

class TAboutDialog : public QDialog {
    Q_OBJECT

public:
    TAboutDialog(const TProgramContext& Program, QWidget* Parent);
    QString Text() const;

private:
    QString Shown;
};

} // namespace recovery::ui
