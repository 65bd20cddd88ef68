#include "cli/Json.h"

#include "core/startup/Format.h"

namespace recovery::cli {

std::string JsonString(std::string_view Text) {
    // Round-tripping through UTF-16 replaces invalid UTF-8 with U+FFFD.
    const std::string valid = ToUtf8(ToUtf16(Text));
    std::string out = "\"";
    static const char* hex = "0123456789abcdef";
    for (const char ch : valid) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

void TJsonObject::Key(std::string_view Name) {
    if (Body.size() > 1) {
        Body += ',';
    }
    Body += JsonString(Name);
    Body += ':';
}

TJsonObject& TJsonObject::Add(std::string_view Name, std::string_view Value) {
    Key(Name);
    Body += JsonString(Value);
    return *this;
}

TJsonObject& TJsonObject::Add(std::string_view Name, std::int64_t Value) {
    Key(Name);
    Body += std::to_string(Value);
    return *this;
}

TJsonObject& TJsonObject::Add(std::string_view Name, bool Value) {
    Key(Name);
    Body += Value ? "true" : "false";
    return *this;
}

TJsonObject& TJsonObject::AddNull(std::string_view Name) {
    Key(Name);
    Body += "null";
    return *this;
}

TJsonObject& TJsonObject::AddRaw(std::string_view Name, std::string_view Json) {
    Key(Name);
    Body += Json;
    return *this;
}

} // namespace recovery::cli
