// Qt's own texts and number formats in the program's language: the standard buttons, the file dialogs
// and the other texts of Qt's catalogue follow the chosen language, and so do QLocale's digit grouping
// and decimal sign, which the lists and sizes use.
#pragma once

#include <QString>

namespace recovery::ui {

// Switches Qt's catalogue and the default QLocale to Abbrev ("de", "en"); a language without a Qt
// catalogue keeps Qt's own English texts. True when a catalogue was loaded.
bool ApplyQtLanguage(const QString& Abbrev);

// The folder Qt's catalogues are taken from (Qt's own translation folder).
QString QtCatalogueFolder();

} // namespace recovery::ui
