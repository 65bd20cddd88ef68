// The text form every ini reader of the program shares (OEM configuration, language files, the options
// store): sections of lines, names compared without regard to ASCII letter case, values after the first
// "=". One template serves the 8-bit readers and the 16-bit language-file reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

// True for the characters Trim removes: blanks and control characters (code <= 32).
template <typename TChar> constexpr bool IsTrimmed(TChar c) {
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<TChar>>(c)) <= 32u;
}

template <typename TChar> std::basic_string_view<TChar> TrimText(std::basic_string_view<TChar> text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsTrimmed(text[first])) {
        ++first;
    }
    while (last > first && IsTrimmed(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

template <typename TChar> constexpr TChar AsciiUpper(TChar c) {
    return c >= TChar('a') && c <= TChar('z') ? static_cast<TChar>(c - TChar('a') + TChar('A')) : c;
}

template <typename TChar>
bool SameNameNoCase(std::basic_string_view<TChar> a, std::basic_string_view<TChar> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// A 32-bit integer as the ini readers take it: optional sign, decimal digits, or "$"/"0x" and hex
// digits; anything else (blanks inside, other characters, out of range) is no number.
template <typename TChar> std::optional<std::int32_t> ParseIniInteger(std::basic_string_view<TChar> text) {
    text = TrimText(text);
    bool negative = false;
    if (!text.empty() && (text[0] == TChar('-') || text[0] == TChar('+'))) {
        negative = text[0] == TChar('-');
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (!text.empty() && text[0] == TChar('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == TChar('0') && AsciiUpper(text[1]) == TChar('X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (TChar c : text) {
        unsigned digit = 0;
        if (c >= TChar('0') && c <= TChar('9')) {
            digit = static_cast<unsigned>(c - TChar('0'));
        } else if (base == 16 && AsciiUpper(c) >= TChar('A') && AsciiUpper(c) <= TChar('F')) {
            digit = static_cast<unsigned>(AsciiUpper(c) - TChar('A')) + 10u;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // A hexadecimal text may spell the 32-bit pattern of a negative number ("$FFFFFFFF").
        if (value > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) {
            return std::nullopt;
        }
    }
    if (base == 16 && !negative) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

template <typename TChar> class TIniText {
public:
    using TString = std::basic_string<TChar>;
    using TView = std::basic_string_view<TChar>;

    struct TSection {
        TString Name;
        std::vector<TString> Lines; // "name=value" with both sides trimmed, or a line without "="
    };

    // Every line is trimmed; empty lines and ";" comments are skipped; "[name]" opens a section (a new
    // one for every such line); lines before the first section are ignored.
    void Parse(TView text) {
        Sections.clear();
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = pos;
            while (end < text.size() && text[end] != TChar('\r') && text[end] != TChar('\n')) {
                ++end;
            }
            AddLine(TrimText(text.substr(pos, end - pos)));
            pos = end + 1;
        }
    }

    const TSection* FindSection(TView name) const {
        for (const TSection& section : Sections) {
            if (SameNameNoCase<TChar>(section.Name, name)) {
                return &section;
            }
        }
        return nullptr;
    }
    TSection* FindSection(TView name) {
        for (TSection& section : Sections) {
            if (SameNameNoCase<TChar>(section.Name, name)) {
                return &section;
            }
        }
        return nullptr;
    }

    // The text after the first "=" of the first line whose name matches, or nothing.
    std::optional<TString> Value(TView section, TView key) const {
        const TSection* found = FindSection(section);
        if (found == nullptr) {
            return std::nullopt;
        }
        for (const TString& line : found->Lines) {
            const std::size_t equals = line.find(TChar('='));
            if (equals != TString::npos && SameNameNoCase<TChar>(TView(line).substr(0, equals), key)) {
                return line.substr(equals + 1);
            }
        }
        return std::nullopt;
    }

    TString ReadString(TView section, TView key, TView fallback) const {
        std::optional<TString> value = Value(section, key);
        return value ? *value : TString(fallback);
    }

    std::int32_t ReadInteger(TView section, TView key, std::int32_t fallback) const {
        std::optional<TString> value = Value(section, key);
        if (!value) {
            return fallback;
        }
        return ParseIniInteger<TChar>(*value).value_or(fallback);
    }

    // True for any non-zero integer.
    bool ReadBool(TView section, TView key, bool fallback) const {
        return ReadInteger(section, key, fallback ? 1 : 0) != 0;
    }

    // Replaces the first matching line or appends one; makes the section when it is missing.
    void WriteString(TView section, TView key, TView value) {
        TSection* found = FindSection(section);
        if (found == nullptr) {
            Sections.push_back(TSection{TString(section), {}});
            found = &Sections.back();
        }
        TString line = TString(key) + TChar('=') + TString(value);
        for (TString& existing : found->Lines) {
            const std::size_t equals = existing.find(TChar('='));
            if (equals != TString::npos && SameNameNoCase<TChar>(TView(existing).substr(0, equals), key)) {
                existing = std::move(line);
                return;
            }
        }
        found->Lines.push_back(std::move(line));
    }

    // Every section as "[name]", its lines and an empty line; lines end with CR LF when Crlf is set.
    TString Serialise(bool Crlf) const {
        const TString end = Crlf ? TString{TChar('\r'), TChar('\n')} : TString{TChar('\n')};
        TString text;
        for (const TSection& section : Sections) {
            text += TChar('[');
            text += section.Name;
            text += TChar(']');
            text += end;
            for (const TString& line : section.Lines) {
                text += line;
                text += end;
            }
            text += end;
        }
        return text;
    }

    std::vector<TSection> Sections;

private:
    void AddLine(TView line) {
        if (line.empty() || line[0] == TChar(';')) {
            return;
        }
        if (line.size() >= 2 && line.front() == TChar('[') && line.back() == TChar(']')) {
            Sections.push_back(TSection{TString(TrimText(line.substr(1, line.size() - 2))), {}});
            return;
        }
        if (Sections.empty()) {
            return;
        }
        const std::size_t equals = line.find(TChar('='));
        if (equals == TView::npos) {
            Sections.back().Lines.emplace_back(line);
            return;
        }
        TString stored(TrimText(line.substr(0, equals)));
        stored += TChar('=');
        stored += TrimText(line.substr(equals + 1));
        Sections.back().Lines.push_back(std::move(stored));
    }
};

} // namespace recovery
