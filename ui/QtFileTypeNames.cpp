#include "ui/QtFileTypeNames.h"

#include "ui/QtText.h"

#include <QMimeDatabase>

namespace recovery::ui {

std::u16string TQtFileTypeNames::TypeName(const std::u16string& Extension) {
    if (Extension.empty()) {
        return {};
    }
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + Qs(Extension).toLower(),
                                                    QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty()) {
        return {};
    }
    return Us(type.comment());
}

} // namespace recovery::ui
