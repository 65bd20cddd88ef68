#include "core/raw/SignatureTable.h"

#include "core/raw/FileSigDataBase.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace recovery {

namespace {

std::string_view Trim(std::string_view Text) {
    const auto first = Text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = Text.find_last_not_of(" \t\r");
    return Text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view Text, char Separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = Text.find(Separator, start);
        parts.push_back(
            Trim(Text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

std::vector<std::string_view> Words(std::string_view Text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        const std::size_t start = Text.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = Text.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = Text.size();
        }
        words.push_back(Text.substr(start, end - start));
        pos = end;
    }
    return words;
}

bool ParseInt(std::string_view Text, std::int64_t& Value) {
    if (Text.empty()) {
        return false;
    }
    int base = 10;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, base);
    return error == std::errc() && end == Text.data() + Text.size();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool Fits32(std::int64_t Value) {
    return Value >= std::numeric_limits<std::int32_t>::min() &&
           Value <= std::numeric_limits<std::int32_t>::max();
}

// "FFD8FF@0": the pattern's bytes in hexadecimal, then its offset.
bool ParsePattern(std::string_view Word, TFileSigPattern& Pattern, std::string& Error) {
    const std::size_t at = Word.find('@');
    if (at == std::string_view::npos) {
        Error = "pattern '" + std::string(Word) + "' has no @offset";
        return false;
    }
    const std::string_view hex = Word.substr(0, at);
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > 255) {
        Error = "pattern '" + std::string(Word) + "' needs 1-255 bytes in pairs of hex digits";
        return false;
    }
    Pattern.Data.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            Error = "pattern '" + std::string(Word) + "' has a character that is no hex digit";
            return false;
        }
        Pattern.Data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    std::int64_t offset = 0;
    if (!ParseInt(Word.substr(at + 1), offset) || offset < 0 ||
        offset + static_cast<std::int64_t>(Pattern.Data.size()) > TFileSig::MaxPatternEnd) {
        Error = "pattern '" + std::string(Word) + "' needs an offset that keeps it inside the first 64 KiB";
        return false;
    }
    Pattern.Offset = static_cast<std::int32_t>(offset);
    return true;
}

// "-", or a byte count with an optional K or M suffix.
bool ParseDefaultSize(std::string_view Text, std::int32_t& Size, std::string& Error) {
    if (Text == "-") {
        Size = 0;
        return true;
    }
    std::int64_t factor = 1;
    if (!Text.empty() && (Text.back() == 'K' || Text.back() == 'M')) {
        factor = Text.back() == 'K' ? 1024 : 1024 * 1024;
        Text.remove_suffix(1);
    }
    std::int64_t value = 0;
    if (!ParseInt(Text, value) || value < 1 || value > std::numeric_limits<std::int32_t>::max() / factor) {
        Error = "default size '" + std::string(Text) + "' is not '-' or a positive size below 2 GiB";
        return false;
    }
    Size = static_cast<std::int32_t>(value * factor);
    return true;
}

// "-", or W[le|be]@O[*M][+A|-A]: a field of W bytes at offset O, times M, plus A.
bool ParseSizeField(std::string_view Text, TFileSig& Sig, std::string& Error) {
    if (Text == "-") {
        Sig.SizeFieldWidth = 0;
        return true;
    }
    const std::string whole(Text);
    const std::size_t at = Text.find('@');
    if (at == std::string_view::npos) {
        Error = "size field '" + whole + "' is not W@O*M+A";
        return false;
    }
    std::string_view width = Text.substr(0, at);
    bool bigEndian = false;
    if (width.size() > 2 && (width.ends_with("le") || width.ends_with("be"))) {
        bigEndian = width.ends_with("be");
        width.remove_suffix(2);
    }
    std::int64_t w = 0;
    if (!ParseInt(width, w) || (w != 1 && w != 2 && w != 4)) {
        Error = "size field '" + whole + "' needs a width of 1, 2 or 4 bytes";
        return false;
    }
    if (bigEndian && w > 1) {
        Error = "size field '" + whole + "' is big-endian; the reader takes size fields little-endian";
        return false;
    }
    std::string_view rest = Text.substr(at + 1);
    std::int64_t multiplier = 1;
    std::int64_t addend = 0;
    const std::size_t sign = rest.find_first_of("+-");
    std::string_view addendText;
    if (sign != std::string_view::npos) {
        addendText = rest.substr(sign);
        rest = rest.substr(0, sign);
    }
    const std::size_t star = rest.find('*');
    std::int64_t offset = 0;
    if (!ParseInt(rest.substr(0, star), offset) || offset < 0 || offset + w > TFileSig::MaxPatternEnd ||
        (star != std::string_view::npos && !ParseInt(rest.substr(star + 1), multiplier))) {
        Error = "size field '" + whole + "' is not W@O*M+A with an offset inside the first 64 KiB";
        return false;
    }
    if (!addendText.empty()) {
        const bool negative = addendText[0] == '-';
        if (!ParseInt(addendText.substr(1), addend)) {
            Error = "size field '" + whole + "' has an addend that is no number";
            return false;
        }
        addend = negative ? -addend : addend;
    }
    if (!Fits32(multiplier) || !Fits32(addend) || multiplier < 1) {
        Error = "size field '" + whole + "' needs a multiplier of at least 1 and 32-bit values";
        return false;
    }
    Sig.SizeFieldWidth = static_cast<std::int32_t>(w);
    Sig.SizeFieldOffset = static_cast<std::int32_t>(offset);
    Sig.SizeMultiplier = static_cast<std::int32_t>(multiplier);
    Sig.SizeAddend = static_cast<std::int32_t>(addend);
    return true;
}

bool ValidExtension(const std::string& Extension) {
    return !Extension.empty() && Extension.size() <= 8 &&
           std::all_of(Extension.begin(), Extension.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

struct TMagicPart {
    std::int32_t Offset;
    std::string_view Bytes;
};

// A type that other parts of the program treat specially, the spellings that would miss it, and the
// bytes that make a signature one of its kind.
struct TSpecialType {
    std::string_view Extension;
    std::vector<std::string_view> OtherSpellings;
    std::vector<TMagicPart> Magic;
};

const std::vector<TSpecialType>& SpecialTypes() {
    using namespace std::string_view_literals;
    static const std::vector<TSpecialType> types = {
        {"JPG", {"JPEG", "JPE", "JFIF"}, {{0, "\xFF\xD8\xFF"sv}}},
        {"AVI", {"DIVX"}, {{0, "RIFF"sv}, {8, "AVI "sv}}},
        {"MPG", {"MPEG", "MPE", "M2P", "VOB"}, {{0, "\x00\x00\x01\xBA"sv}}},
        {"ZIP", {"PKZIP"}, {{0, "PK\x03\x04"sv}}},
        {"MOF", {"OLE", "CFB", "OLE2"}, {{0, "\xD0\xCF\x11\xE0"sv}}},
        {"TIF", {"TIFF"}, {}},
        {"CRW", {}, {{6, "HEAPCCDR"sv}}},
        {"X3F", {}, {{0, "FOVb"sv}}},
        {"RAF", {}, {{0, "FUJIFILMCCD-RAW"sv}}},
        {"MP3", {"MPEG3", "MPA"}, {{0, "ID3"sv}}},
    };
    return types;
}

bool HasMagic(const TFileSig& Sig, const std::vector<TMagicPart>& Magic) {
    if (Magic.empty()) {
        return false;
    }
    for (const TMagicPart& part : Magic) {
        for (std::size_t i = 0; i < part.Bytes.size(); ++i) {
            if (Sig.ByteAt(part.Offset + static_cast<std::int64_t>(i)) !=
                static_cast<std::uint8_t>(part.Bytes[i])) {
                return false;
            }
        }
    }
    return true;
}

// Exactly a TIFF header ("II*\0" or "MM\0*") and nothing more: that signature is the TIFF one.
bool IsPlainTiffHeader(const TFileSig& Sig) {
    const std::vector<TMagicPart> little = {{0, std::string_view("II*\0", 4)}};
    const std::vector<TMagicPart> big = {{0, std::string_view("MM\0*", 4)}};
    return Sig.LastOffset() == 3 && Sig.FirstOffset() == 0 && (HasMagic(Sig, little) || HasMagic(Sig, big));
}

bool SamePatterns(const TFileSig& A, const TFileSig& B) {
    for (int i = 0; i < 3; ++i) {
        if (A.Pattern[i].Data != B.Pattern[i].Data ||
            (A.Pattern[i].Present() && A.Pattern[i].Offset != B.Pattern[i].Offset)) {
            return false;
        }
    }
    return true;
}

} // namespace

TSignatureTable ParseSignatureTable(std::string_view Text) {
    TSignatureTable table;
    int lineNumber = 0;
    for (std::string_view rawLine : Split(Text, '\n')) {
        ++lineNumber;
        const std::string_view line = Trim(rawLine);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string_view> columns = Split(line, '|');
        if (columns.size() != 5) {
            table.Errors.push_back(
                {lineNumber, "needs 5 columns: EXT | description | patterns | default size | size field"});
            continue;
        }
        TSignatureTableEntry entry;
        entry.Line = lineNumber;
        entry.Sig.Extension = std::string(columns[0]);
        entry.Sig.Text2 = std::string(columns[1]);
        std::string error;
        const std::vector<std::string_view> patterns = Words(columns[2]);
        if (patterns.empty() || patterns.size() > 3) {
            error = "needs one to three patterns";
        }
        for (std::size_t i = 0; error.empty() && i < patterns.size(); ++i) {
            ParsePattern(patterns[i], entry.Sig.Pattern[i], error);
        }
        if (error.empty()) {
            ParseDefaultSize(columns[3], entry.Sig.DefaultSize, error);
        }
        if (error.empty()) {
            ParseSizeField(columns[4], entry.Sig, error);
        }
        if (!error.empty()) {
            table.Errors.push_back({lineNumber, error});
            continue;
        }
        table.Entries.push_back(std::move(entry));
    }
    return table;
}

std::vector<TFileSig> SignaturesOf(const std::vector<TSignatureTableEntry>& Entries) {
    std::vector<TFileSig> signatures;
    signatures.reserve(Entries.size());
    for (const TSignatureTableEntry& entry : Entries) {
        signatures.push_back(entry.Sig);
    }
    return signatures;
}

std::vector<TSignatureTableError> CheckSignatureTable(const std::vector<TSignatureTableEntry>& Entries) {
    std::vector<TSignatureTableError> errors;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const TFileSig& sig = Entries[i].Sig;
        const int line = Entries[i].Line;
        if (!ValidExtension(sig.Extension)) {
            errors.push_back(
                {line, "extension '" + sig.Extension + "' is not 1-8 upper-case letters or digits"});
        }
        for (const TSpecialType& type : SpecialTypes()) {
            const bool otherSpelling = std::find(type.OtherSpellings.begin(), type.OtherSpellings.end(),
                                                 sig.Extension) != type.OtherSpellings.end();
            const bool ofThisKind =
                type.Extension == "TIF" ? IsPlainTiffHeader(sig) : HasMagic(sig, type.Magic);
            if (otherSpelling || (ofThisKind && sig.Extension != type.Extension)) {
                errors.push_back({line, "type '" + sig.Extension + "' must be spelled " +
                                            std::string(type.Extension) +
                                            ", the name the raw scan and the end detection act on"});
            }
        }
        if (!sig.Pattern[0].Present()) {
            errors.push_back({line, "has no first pattern"});
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (SamePatterns(sig, Entries[j].Sig)) {
                errors.push_back({line, "has the same patterns as line " + std::to_string(Entries[j].Line)});
            }
        }
    }

    // Every signature must be found by its own patterns, whatever lies in the gaps between them.
    TFileSigDataBase base;
    base.LoadFromBytes(EncodeFileSigDataBase(SignaturesOf(Entries)));
    base.BuildIndex();
    if (base.Signatures().size() != Entries.size()) {
        errors.push_back({0, "the database written from the table does not load back whole"});
        return errors;
    }
    for (const TSignatureTableEntry& entry : Entries) {
        const TFileSig& sig = entry.Sig;
        if (!sig.Pattern[0].Present()) {
            continue;
        }
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> probe(
                std::max<std::size_t>(512, static_cast<std::size_t>(sig.LastOffset()) + 1), fill);
            for (const TFileSigPattern& pattern : sig.Pattern) {
                if (pattern.Present()) {
                    std::copy(pattern.Data.begin(), pattern.Data.end(), probe.begin() + pattern.Offset);
                }
            }
            std::int64_t size = 0;
            const TFileSig* found = base.FindSignature(probe, size);
            if (found == nullptr) {
                errors.push_back({entry.Line, "signature " + sig.Extension + " does not find itself"});
                break;
            }
            if (found->Extension != sig.Extension || !SamePatterns(*found, sig)) {
                int otherLine = 0;
                for (const TSignatureTableEntry& other : Entries) {
                    if (other.Sig.Extension == found->Extension && SamePatterns(other.Sig, *found)) {
                        otherLine = other.Line;
                    }
                }
                errors.push_back(
                    {entry.Line, "signature " + sig.Extension + " does not find itself: its probe finds " +
                                     found->Extension + " of line " + std::to_string(otherLine) + " first"});
                break;
            }
        }
    }
    return errors;
}

} // namespace recovery
