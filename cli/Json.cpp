#include "cli/Json.h"

#include "core/startup/Format.h"

#include <algorithm>

namespace recovery::cli {

namespace {

// Appends Text as a JSON string literal.
void AppendJsonString(std::string& Out, std::string_view Text) {
    // Round-tripping through UTF-16 replaces invalid UTF-8 with U+FFFD.
    const bool ascii =
        std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string converted;
    if (!ascii) {
        converted = ToUtf8(ToUtf16(Text));
    }
    const std::string_view valid = ascii ? Text : std::string_view(converted);
    static const char* hex = "0123456789abcdef";
    Out.reserve(Out.size() + valid.size() + 2);
    Out += '"';
    for (const char ch : valid) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                Out += "\\u00";
                Out += hex[c >> 4];
                Out += hex[c & 15];
            } else {
                Out += ch;
            }
        }
    }
    Out += '"';
}

} // namespace

std::string JsonString(std::string_view Text) {
    std::string out;
    AppendJsonString(out, Text);
    return out;
}

void TJsonObject::Key(std::string_view Name) {
    if (Body.size() > 1) {
        Body += ',';
    }
    AppendJsonString(Body, Name);
    Body += ':';
}

TJsonObject& TJsonObject::Add(std::string_view Name, std::string_view Value) {
    Key(Name);
    AppendJsonString(Body, Value);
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
