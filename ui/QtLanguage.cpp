#include "ui/QtLanguage.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace recovery::ui {

namespace {

std::unique_ptr<QTranslator>& InstalledCatalogue() {
    static std::unique_ptr<QTranslator> catalogue;
    return catalogue;
}

} // namespace

QString QtCatalogueFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool ApplyQtLanguage(const QString& Abbrev) {
    const QLocale locale(Abbrev);
    QLocale::setDefault(locale);
    std::unique_ptr<QTranslator>& installed = InstalledCatalogue();
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // English is Qt's own language: no catalogue is needed.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) {
        return false;
    }
    auto catalogue = std::make_unique<QTranslator>();
    if (!catalogue->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QtCatalogueFolder())) {
        LogMsg(Format("Translation: no Qt catalogue for %s in %s",
                      {Abbrev.toStdString(), QtCatalogueFolder().toStdString()}));
        return false;
    }
    QCoreApplication::installTranslator(catalogue.get());
    installed = std::move(catalogue);
    return true;
}

} // namespace recovery::ui
