// Conversions between the core's UTF-16 and UTF-8 texts and Qt's strings. Every window text is
// translated in the core (TR) first and converted here, so no Qt translation machinery is involved.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace recovery::ui {

inline QString Qs(const std::u16string& Text) {
    return QString::fromStdU16String(Text);
}
inline QString Qs8(std::string_view Utf8) {
    return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}
inline std::u16string Us(const QString& Text) {
    return Text.toStdU16String();
}

} // namespace recovery::ui
