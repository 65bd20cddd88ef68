#include "ui/dialogs/AboutDialog.h"

#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TAboutDialog::TAboutDialog(const TProgramContext& Program, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(Qs(TR("About")));
    const TOEMIni* oem = Program.OEMIni.get();
    QStringList lines;
    lines << Qs8(oem != nullptr && !oem->ProductNameLong.empty() ? oem->ProductNameLong
                                                                 : std::string("Draventa"));
    lines << Qs(
        Format(TR("Version %s"),
               {std::string(oem != nullptr && !oem->Version.empty() ? oem->Version : RECOVERY_VERSION)}));
    if (oem != nullptr && !oem->Build.empty()) {
        lines << Qs(Format(TR("Build %s"), {oem->Build}));
    }
    if (oem != nullptr && !oem->Company.empty()) {
        lines << Qs8(oem->Company);
    }
    if (oem != nullptr && !oem->WebSite.empty()) {
        lines << Qs8(oem->WebSite);
    }
    lines << QString();
    lines << Qs(
        TR("The program only reads the disks it recovers from; save recovered files to another disk."));
    Shown = lines.join(QLatin1Char('\n'));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(Shown, this);
    label->setObjectName(QStringLiteral("LabelAbout"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Qs(TR("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString TAboutDialog::Text() const {
    return Shown;
}

} // namespace recovery::ui
