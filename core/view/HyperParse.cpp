#include "core/view/HyperParse.h"

#include "core/view/ViewText.h"

#include <array>
#include <optional>

namespace recovery::view {

namespace {

// Named references: the four of markup, then the HTML 4.01 names of the Latin-1 codes 160 to 255 in
// code order. Each stands for the numeric reference of its code.
constexpr std::array<const char*, 96> LatinNames = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The numeric reference a named one (with "&" and ";") stands for; none when the name is unknown.
std::optional<std::string> NamedReference(std::string_view Collected) {
    if (Collected.size() < 3 || Collected.front() != '&' || Collected.back() != ';') {
        return std::nullopt;
    }
    const std::string_view name = Collected.substr(1, Collected.size() - 2);
    constexpr std::array<std::pair<const char*, int>, 4> markup = {
        {{"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}}};
    for (const auto& [text, code] : markup) {
        if (name == text) {
            return "&#" + std::to_string(code) + ";";
        }
    }
    for (std::size_t i = 0; i < LatinNames.size(); ++i) {
        if (name == LatinNames[i]) {
            return "&#" + std::to_string(160 + i) + ";";
        }
    }
    return std::nullopt;
}

// Digits (after "&#") as a number: decimal, or hexadecimal after "x"/"X"; none unless well-formed.
std::optional<std::uint32_t> ReferenceNumber(std::string_view Digits) {
    bool hex = false;
    if (!Digits.empty() && (Digits.front() == 'x' || Digits.front() == 'X')) {
        hex = true;
        Digits.remove_prefix(1);
    }
    if (Digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : Digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16u : 10u) + digit;
    }
    return value;
}

// The character of a numeric reference: control codes and the no-break space show as a blank, the
// other codes below 256 as their Windows-1252 character, larger ones as that Unicode character.
std::string NumericCharacter(std::uint32_t Code) {
    std::string out;
    if (Code < 32 || Code == 160) {
        out = " ";
    } else if (Code < 256) {
        AppendUtf8(out, Cp1252ToUnicode(static_cast<std::uint8_t>(Code)));
    } else {
        AppendUtf8(out, Code);
    }
    return out;
}

std::string UpperAscii(std::string Text) {
    for (char& c : Text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Text;
}

} // namespace

THyperParse::THyperParse(std::string_view Source) : Source(BytesToUtf8(Source)) {}

void THyperParse::Finish(THtmlInfo*& Current) {
    if (Current == nullptr) {
        return;
    }
    if (Current->IsTag) {
        ParseTag(*Current);
    } else {
        Current->Text = DecodeEntities(Current->Text);
    }
    Current = nullptr;
}

void THyperParse::Parse(const std::function<void()>& Events) {
    Elements.clear();
    THtmlInfo* current = nullptr;
    bool inTag = false;
    for (std::size_t i = 0; i < Source.size(); ++i) {
        if (Events && i != 0 && i % EventInterval == 0) {
            Events();
        }
        const auto code = static_cast<std::uint8_t>(Source[i]);
        // Line ends and tabs separate words like blanks; runs of them count once.
        const bool space = code == ' ' || code == '\t' || code == '\r' || code == '\n';
        if (code == '<') {
            if (!inTag) {
                Finish(current);
                Elements.emplace_back();
                current = &Elements.back();
                current->IsTag = true;
                inTag = true;
            }
        } else if (code == '>') {
            Finish(current);
            inTag = false;
        } else if (current == nullptr && !inTag && (code >= 0x15 || space)) {
            Elements.emplace_back();
            current = &Elements.back();
            // A blank or "!" that would begin a text run is dropped.
            if (code > 0x21) {
                current->Text += static_cast<char>(code);
            }
        } else if (current != nullptr && space) {
            if (!current->Text.empty() && current->Text.back() != ' ') {
                current->Text += ' ';
            }
        } else if (current != nullptr && code >= 0x20) {
            current->Text += static_cast<char>(code);
        }
    }
    Finish(current);
}

void ParseTag(THtmlInfo& Tag) {
    const std::string& text = Tag.Text;
    Tag.Params.clear();
    std::vector<std::string> words;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != '=' && text[pos] != ' ') {
            ++pos;
        }
        if (pos < text.size() && text[pos] == '=') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                // A quoted value runs to its closing quote, or to the end of the tag.
                pos += 2;
                while (pos < text.size() && text[pos] != '"') {
                    ++pos;
                }
                if (pos < text.size()) {
                    ++pos;
                }
            } else {
                while (pos < text.size() && text[pos] != ' ') {
                    ++pos;
                }
            }
        }
        if (pos == start) {
            break;
        }
        words.push_back(text.substr(start, pos - start));
    }
    Tag.TagName = words.empty() ? std::string() : UpperAscii(words.front());
    if (Tag.TagName.size() > 2 && Tag.TagName.compare(0, 3, "!--") == 0) {
        std::size_t from = 3;
        while (from < text.size() && text[from] == ' ') {
            ++from;
        }
        std::string comment = from < text.size() ? text.substr(from, text.size() - from - 1) : std::string();
        while (!comment.empty() && (comment.back() == ' ' || comment.back() == '-')) {
            comment.pop_back();
        }
        THtmlParameter parameter;
        parameter.Raw = comment;
        Tag.Params.push_back(std::move(parameter));
        return;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        THtmlParameter parameter;
        parameter.Raw = words[i];
        const std::size_t equals = words[i].find('=');
        parameter.Name = words[i].substr(0, equals);
        if (equals != std::string::npos) {
            for (const char c : words[i].substr(equals + 1)) {
                if (c != '"') {
                    parameter.Value += c;
                }
            }
        }
        Tag.Params.push_back(std::move(parameter));
    }
}

std::string DecodeEntities(std::string_view Text) {
    std::string text(Text);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != ';' && text[end] != ' ') {
            ++end;
        }
        if (end >= text.size()) {
            break; // no reference ends before the text does
        }
        const std::string collected = text.substr(i, end - i + 1);
        if (collected.size() > 2 && collected[1] == '#') {
            const std::string digits = collected.substr(2, collected.size() - 3);
            const std::optional<std::uint32_t> code = ReferenceNumber(digits);
            if (code && digits.size() <= 3) {
                const std::string character = NumericCharacter(*code);
                text.replace(i, collected.size(), character);
                i += character.size();
                continue;
            }
            ++i;
            continue;
        }
        if (const std::optional<std::string> numeric = NamedReference(collected)) {
            text.replace(i, collected.size(), *numeric);
            continue; // the numeric reference is decoded next
        }
        ++i;
    }
    return text;
}

} // namespace recovery::view
