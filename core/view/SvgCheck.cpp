#include "core/view/SvgCheck.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace recovery::view {

namespace {

std::string Lower(std::string_view Text) {
    std::string out(Text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return out;
}

bool IsSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// A reference is harmless when it points into the picture itself or carries its data.
bool InsideReference(std::string_view Value) {
    while (!Value.empty() && IsSpace(Value.front())) {
        Value.remove_prefix(1);
    }
    return Value.empty() || Value.front() == '#' || Value.substr(0, 5) == "data:";
}

} // namespace

bool SvgIsSelfContained(std::string_view Text) {
    const std::string text = Lower(Text);
    // External entities, style sheet instructions and imports load from elsewhere.
    for (const char* marker : {"<!entity", "<?xml-stylesheet", "@import", "<foreignobject", "<script"}) {
        if (text.find(marker) != std::string::npos) {
            return false;
        }
    }
    // Every href attribute (also xlink:href) and every url(...) must stay inside.
    for (std::size_t at = text.find("href"); at != std::string::npos; at = text.find("href", at + 4)) {
        std::size_t pos = at + 4;
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < text.size() && IsSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            return false;
        }
        const char quote = text[pos];
        if (quote != '"' && quote != '\'') {
            return false;
        }
        const std::size_t end = text.find(quote, pos + 1);
        const std::string_view value = std::string_view(text).substr(
            pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        if (!InsideReference(value)) {
            return false;
        }
    }
    for (std::size_t at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 4)) {
        std::string_view value = std::string_view(text).substr(at + 4);
        while (!value.empty() && (IsSpace(value.front()) || value.front() == '"' || value.front() == '\'')) {
            value.remove_prefix(1);
        }
        if (!InsideReference(value) || value.empty()) {
            return false;
        }
    }
    return true;
}

} // namespace recovery::view
