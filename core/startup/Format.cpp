#include "core/startup/Format.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace recovery {

namespace {

// One field may ask for at most this many characters of width or precision, and one call grants at
// most kMaxFieldTotal of them altogether, so a damaged translation cannot make us allocate gigabytes.
constexpr std::size_t kMaxField = 4096;
constexpr std::size_t kMaxFieldTotal = std::size_t{1} << 20;
// Digit runs in a pattern saturate here; anything this large is capped later anyway.
constexpr std::size_t kNumberSaturation = 1000000000;
constexpr std::size_t kDefaultFloatPrecision = 2;
constexpr std::uint32_t kReplacement = 0xFFFD;

std::atomic<char16_t> DecimalSeparator{u'.'};

struct TDecoded {
    std::uint32_t CodePoint = kReplacement;
    std::size_t Length = 1;
};

// Decodes the UTF-8 sequence at pos (pos < text.size()). An invalid sequence yields U+FFFD and the
// length of its maximal valid prefix (at least one byte), so the next call resynchronises on the first
// byte that cannot continue it. Overlong forms, surrogates and values above U+10FFFF are invalid.
TDecoded DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t continuations = 0;
    std::uint32_t codePoint = 0;
    unsigned lowest = 0x80;
    unsigned highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        codePoint = lead & 0x0Fu;
        lowest = lead == 0xE0 ? 0xA0 : lowest;   // shorter forms would be overlong
        highest = lead == 0xED ? 0x9F : highest; // D800..DFFF are surrogates, not characters
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07u;
        lowest = lead == 0xF0 ? 0x90 : lowest;
        highest = lead == 0xF4 ? 0x8F : highest; // nothing above U+10FFFF
    } else {
        return {};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuations; ++i) {
        if (length >= text.size() - pos) {
            return {kReplacement, length};
        }
        const auto next = static_cast<unsigned char>(text[pos + length]);
        if (next < lowest || next > highest) {
            return {kReplacement, length};
        }
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        lowest = 0x80;
        highest = 0xBF;
        ++length;
    }
    return {codePoint, length};
}

// Decodes the UTF-16 unit or surrogate pair at pos (pos < text.size()); a lone surrogate is U+FFFD.
TDecoded DecodeUtf16(std::u16string_view text, std::size_t pos) {
    const std::uint32_t unit = text[pos];
    if (unit < 0xD800 || unit > 0xDFFF) {
        return {unit, 1};
    }
    if (unit <= 0xDBFF && 1 < text.size() - pos) {
        const std::uint32_t low = text[pos + 1];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
        }
    }
    return {};
}

TDecoded Decode(std::string_view text, std::size_t pos) {
    return DecodeUtf8(text, pos);
}
TDecoded Decode(std::u16string_view text, std::size_t pos) {
    return DecodeUtf16(text, pos);
}

void AppendCodePoint(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void AppendCodePoint(std::u16string& out, std::uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
    } else {
        const std::uint32_t offset = codePoint - 0x10000;
        out += static_cast<char16_t>(0xD800 + (offset >> 10));
        out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
}

// A separator must be one whole character: neither NUL nor half of a surrogate pair.
bool IsValidSeparator(char16_t separator) {
    return separator != 0 && (separator < 0xD800 || separator > 0xDFFF);
}

template <typename CharT> void AppendAscii(std::basic_string<CharT>& out, std::string_view ascii) {
    for (const char c : ascii) {
        out += static_cast<CharT>(c);
    }
}

// The text of a "%s" argument in the output's encoding. 8-bit text into an 8-bit result is kept byte for
// byte (invalid bytes then count as one character each); every other pairing is converted.
std::string TextIn(const TFormatArg& arg, const std::string*) {
    return arg.Kind == TFormatArg::TKind::Text8 ? std::string(arg.Text8) : ToUtf8(arg.Text16);
}

std::u16string TextIn(const TFormatArg& arg, const std::u16string*) {
    return arg.Kind == TFormatArg::TKind::Text16 ? std::u16string(arg.Text16) : ToUtf16(arg.Text8);
}

std::string Digits(std::uint64_t value, unsigned base) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::array<char, 24> reversed{};
    std::size_t count = 0;
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    return std::string(std::make_reverse_iterator(reversed.begin() + static_cast<std::ptrdiff_t>(count)),
                       reversed.rend());
}

// The bit pattern "%u", "%x" and "%p" show for a signed argument: a negative 32-bit value as its 32-bit
// two's complement, a negative 64-bit value as its 64-bit one.
std::uint64_t UnsignedPattern(const TFormatArg& arg) {
    if (arg.Kind == TFormatArg::TKind::Unsigned) {
        return arg.UInt;
    }
    if (arg.Kind == TFormatArg::TKind::Pointer) {
        return arg.Ptr;
    }
    if (arg.Int < 0 && !arg.Wide) {
        return static_cast<std::uint32_t>(arg.Int);
    }
    return static_cast<std::uint64_t>(arg.Int);
}

bool IsInteger(const TFormatArg& arg) {
    return arg.Kind == TFormatArg::TKind::Signed || arg.Kind == TFormatArg::TKind::Unsigned;
}

enum class TAmount : std::uint8_t { None, Given, Star };

struct TSpec {
    bool HasIndex = false;
    std::size_t Index = 0;
    bool LeftJustify = false;
    bool ZeroPad = false;
    TAmount WidthKind = TAmount::None;
    std::size_t Width = 0;
    TAmount PrecisionKind = TAmount::None;
    std::size_t Precision = 0;
    char Conversion = 0; // the letter in lower case
    char Letter = 0;     // the letter as written, for the mismatch marker
};

enum class TParse : std::uint8_t { Literal, Conversion, Unknown, Incomplete };

template <typename CharT> class TFormatter {
public:
    using TView = std::basic_string_view<CharT>;
    using TString = std::basic_string<CharT>;

    TFormatter(TView pattern, TFormatArgs args) : Pattern(pattern), Args(args) {}

    TString Run() {
        std::size_t pos = 0;
        while (pos < Pattern.size()) {
            const std::size_t percent = Pattern.find(static_cast<CharT>('%'), pos);
            if (percent == TView::npos) {
                Out.append(Pattern.substr(pos));
                break;
            }
            Out.append(Pattern.substr(pos, percent - pos));
            TSpec spec;
            std::size_t end = percent + 1;
            switch (Parse(end, spec)) {
            case TParse::Literal:
                Out += static_cast<CharT>('%');
                break;
            case TParse::Conversion:
                Convert(spec);
                break;
            case TParse::Unknown:
            case TParse::Incomplete:
                // Copied as written: the reader sees the broken placeholder, and no argument is consumed.
                Out.append(Pattern.substr(percent, end - percent));
                break;
            }
            pos = end;
        }
        if (HighestUsed < Args.size()) {
            AppendAscii(Out, " <+");
            AppendAscii(Out, Digits(Args.size() - HighestUsed, 10));
            AppendAscii(Out, ">");
        }
        return std::move(Out);
    }

private:
    bool At(std::size_t pos, char c) const {
        return pos < Pattern.size() && Pattern[pos] == static_cast<CharT>(c);
    }

    bool IsDigitAt(std::size_t pos) const {
        return pos < Pattern.size() && Pattern[pos] >= static_cast<CharT>('0') &&
               Pattern[pos] <= static_cast<CharT>('9');
    }

    std::size_t ReadNumber(std::size_t& pos) const {
        std::size_t value = 0;
        while (IsDigitAt(pos)) {
            value = std::min(kNumberSaturation, value * 10 + static_cast<std::size_t>(Pattern[pos] - '0'));
            ++pos;
        }
        return value;
    }

    // "%" [index ":"] ["-" | "0"]... [width | "*"] ["." (precision | "*")] letter; pos starts behind the
    // '%' and ends behind the last character that belongs to the placeholder.
    TParse Parse(std::size_t& pos, TSpec& spec) const {
        if (pos >= Pattern.size()) {
            return TParse::Incomplete;
        }
        if (At(pos, '%')) {
            ++pos;
            return TParse::Literal;
        }
        if (IsDigitAt(pos)) {
            std::size_t afterDigits = pos;
            const std::size_t index = ReadNumber(afterDigits);
            if (At(afterDigits, ':')) {
                spec.HasIndex = true;
                spec.Index = index;
                pos = afterDigits + 1;
            }
        }
        for (;; ++pos) {
            if (At(pos, '-')) {
                spec.LeftJustify = true;
            } else if (At(pos, '0')) {
                spec.ZeroPad = true; // the C habit "%02u"; Delphi patterns never start a width with 0
            } else {
                break;
            }
        }
        if (At(pos, '*')) {
            spec.WidthKind = TAmount::Star;
            ++pos;
        } else if (IsDigitAt(pos)) {
            spec.WidthKind = TAmount::Given;
            spec.Width = ReadNumber(pos);
        }
        if (At(pos, '.')) {
            ++pos;
            if (At(pos, '*')) {
                spec.PrecisionKind = TAmount::Star;
                ++pos;
            } else {
                spec.PrecisionKind = TAmount::Given;
                spec.Precision = ReadNumber(pos);
            }
        }
        if (pos >= Pattern.size()) {
            return TParse::Incomplete;
        }
        const auto letter = static_cast<std::make_unsigned_t<CharT>>(Pattern[pos++]);
        if (letter > 0x7F) {
            return TParse::Unknown;
        }
        spec.Letter = static_cast<char>(letter);
        spec.Conversion = spec.Letter >= 'A' && spec.Letter <= 'Z'
                              ? static_cast<char>(spec.Letter - 'A' + 'a')
                              : spec.Letter;
        if (std::string_view("dusxpf").find(spec.Conversion) == std::string_view::npos) {
            return TParse::Unknown;
        }
        return TParse::Conversion;
    }

    // The next argument, or null when the pattern asks for more than were given; either way the position
    // moves on, so the placeholders that follow keep their arguments.
    const TFormatArg* Take() {
        const std::size_t index = Cursor;
        Cursor = std::min(Cursor, kNumberSaturation) + 1;
        if (index >= Args.size()) {
            return nullptr;
        }
        HighestUsed = std::max(HighestUsed, index + 1);
        return Args.begin() + index;
    }

    // A "*" amount: false (with the marker written) when the argument is missing or not an integer.
    bool TakeAmount(bool& negative, std::size_t& amount) {
        const TFormatArg* arg = Take();
        if (arg == nullptr) {
            AppendAscii(Out, "<?>");
            return false;
        }
        if (!IsInteger(*arg)) {
            AppendAscii(Out, "<*?>");
            return false;
        }
        std::uint64_t magnitude = 0;
        if (arg->Kind == TFormatArg::TKind::Signed && arg->Int < 0) {
            negative = true;
            magnitude = 0 - static_cast<std::uint64_t>(arg->Int); // also right for INT64_MIN
        } else {
            negative = false;
            magnitude =
                arg->Kind == TFormatArg::TKind::Signed ? static_cast<std::uint64_t>(arg->Int) : arg->UInt;
        }
        amount = static_cast<std::size_t>(std::min<std::uint64_t>(magnitude, kMaxField));
        return true;
    }

    std::size_t Grant(std::size_t wanted) {
        const std::size_t granted = std::min({wanted, kMaxField, Budget});
        Budget -= granted;
        return granted;
    }

    void Convert(TSpec& spec) {
        if (spec.HasIndex) {
            Cursor = spec.Index;
        }
        // Every argument the placeholder names is consumed even when one of them is wrong, so one bad
        // placeholder does not shift the arguments of the ones after it.
        bool ok = true;
        if (spec.WidthKind == TAmount::Star) {
            bool negative = false;
            ok = TakeAmount(negative, spec.Width);
            spec.LeftJustify = spec.LeftJustify || negative; // a negative "*" width justifies left, as in C
        }
        if (spec.PrecisionKind == TAmount::Star) {
            bool negative = false;
            if (ok) {
                ok = TakeAmount(negative, spec.Precision);
            } else {
                Take();
            }
            if (negative) {
                spec.PrecisionKind = TAmount::None;
            }
        }
        const TFormatArg* arg = Take();
        if (!ok) {
            return;
        }
        if (arg == nullptr) {
            AppendAscii(Out, "<?>");
            return;
        }
        spec.Width = Grant(spec.Width);
        const bool hasPrecision = spec.PrecisionKind != TAmount::None;
        if (hasPrecision) {
            // A text precision only shortens; the numeric ones add digits and so count against the budget.
            spec.Precision =
                spec.Conversion == 's' ? std::min(spec.Precision, kMaxField) : Grant(spec.Precision);
        }
        if (!ConvertArgument(spec, hasPrecision, *arg)) {
            AppendAscii(Out, "<%");
            Out += static_cast<CharT>(spec.Letter);
            AppendAscii(Out, "?>");
        }
    }

    bool ConvertArgument(const TSpec& spec, bool hasPrecision, const TFormatArg& arg) {
        using TKind = TFormatArg::TKind;
        switch (spec.Conversion) {
        case 'd':
            if (arg.Kind == TKind::Signed) {
                const bool negative = arg.Int < 0;
                const std::uint64_t magnitude =
                    negative ? 0 - static_cast<std::uint64_t>(arg.Int) : static_cast<std::uint64_t>(arg.Int);
                PutInteger(spec, hasPrecision, negative, Digits(magnitude, 10));
                return true;
            }
            if (arg.Kind == TKind::Unsigned) {
                PutInteger(spec, hasPrecision, false, Digits(arg.UInt, 10));
                return true;
            }
            return false;
        case 'u':
            if (!IsInteger(arg)) {
                return false;
            }
            PutInteger(spec, hasPrecision, false, Digits(UnsignedPattern(arg), 10));
            return true;
        case 'x':
            if (!IsInteger(arg) && arg.Kind != TKind::Pointer) {
                return false;
            }
            PutInteger(spec, hasPrecision, false, Digits(UnsignedPattern(arg), 16));
            return true;
        case 'p': {
            if (!IsInteger(arg) && arg.Kind != TKind::Pointer) {
                return false;
            }
            constexpr std::size_t kPointerDigits = sizeof(void*) * 2;
            std::string digits = Digits(UnsignedPattern(arg), 16);
            if (digits.size() < kPointerDigits) {
                digits.insert(0, kPointerDigits - digits.size(), '0');
            }
            Pad(ToOutput(digits), digits.size(), spec.Width, spec.LeftJustify, std::nullopt);
            return true;
        }
        case 'f':
            if (arg.Kind == TKind::Float) {
                PutFloat(spec, hasPrecision, arg.Float);
            } else if (arg.Kind == TKind::Signed) {
                PutFloat(spec, hasPrecision, static_cast<double>(arg.Int));
            } else if (arg.Kind == TKind::Unsigned) {
                PutFloat(spec, hasPrecision, static_cast<double>(arg.UInt));
            } else {
                return false;
            }
            return true;
        case 's':
            if (arg.Kind != TKind::Text8 && arg.Kind != TKind::Text16) {
                return false;
            }
            PutText(spec, hasPrecision, TextIn(arg, static_cast<const TString*>(nullptr)));
            return true;
        default:
            return false;
        }
    }

    // Precision is the least number of digits; a "0" flag fills the width with zeros behind the sign
    // unless the field is left-justified or a precision already sets the digits, as C does.
    void PutInteger(const TSpec& spec, bool hasPrecision, bool negative, std::string digits) {
        if (hasPrecision && digits.size() < spec.Precision) {
            digits.insert(0, spec.Precision - digits.size(), '0');
        }
        std::string text = negative ? "-" + digits : std::move(digits);
        const bool zeros = spec.ZeroPad && !spec.LeftJustify && !hasPrecision;
        Pad(ToOutput(text), text.size(), spec.Width, spec.LeftJustify,
            zeros ? std::optional<std::size_t>(negative ? 1 : 0) : std::nullopt);
    }

    void PutFloat(const TSpec& spec, bool hasPrecision, double value) {
        if (std::isnan(value) || std::isinf(value)) {
            const std::string_view text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
            Pad(ToOutput(text), text.size(), spec.Width, spec.LeftJustify, std::nullopt);
            return;
        }
        const std::size_t precision = hasPrecision ? spec.Precision : kDefaultFloatPrecision;
        // The largest double has 309 integer digits; the fraction has at most kMaxField digits.
        std::array<char, kMaxField + 320> buffer{};
        const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                std::chars_format::fixed, static_cast<int>(precision));
        if (error != std::errc()) {
            AppendAscii(Out, "<%f?>");
            return;
        }
        const std::string_view ascii(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        TString text;
        const char16_t separator = DecimalSeparator.load(std::memory_order_relaxed);
        for (const char c : ascii) {
            if (c == '.') {
                AppendCodePoint(text, separator);
            } else {
                text += static_cast<CharT>(c);
            }
        }
        const bool negative = !ascii.empty() && ascii.front() == '-';
        const bool zeros = spec.ZeroPad && !spec.LeftJustify;
        Pad(text, ascii.size(), spec.Width, spec.LeftJustify,
            zeros ? std::optional<std::size_t>(negative ? 1 : 0) : std::nullopt);
    }

    // Precision is the most characters shown, width the least; both count characters, not code units,
    // and a cut never falls inside a multi-byte sequence or a surrogate pair.
    void PutText(const TSpec& spec, bool hasPrecision, TString text) {
        std::size_t characters = 0;
        std::size_t pos = 0;
        while (pos < text.size() && (!hasPrecision || characters < spec.Precision)) {
            pos += Decode(TView(text), pos).Length;
            ++characters;
        }
        text.resize(pos);
        Pad(text, characters, spec.Width, spec.LeftJustify, std::nullopt);
    }

    TString ToOutput(std::string_view ascii) const {
        TString text;
        AppendAscii(text, ascii);
        return text;
    }

    // Writes text of the given character count into a field of width characters: blanks on the left, on
    // the right when left-justified, or zeros inserted at zeroPosition (behind a sign).
    void Pad(const TString& text, std::size_t characters, std::size_t width, bool left,
             std::optional<std::size_t> zeroPosition) {
        const std::size_t fill = characters < width ? width - characters : 0;
        if (left) {
            Out += text;
            Out.append(fill, static_cast<CharT>(' '));
        } else if (zeroPosition) {
            Out.append(text, 0, *zeroPosition);
            Out.append(fill, static_cast<CharT>('0'));
            Out.append(text, *zeroPosition);
        } else {
            Out.append(fill, static_cast<CharT>(' '));
            Out += text;
        }
    }

    TView Pattern;
    TFormatArgs Args;
    TString Out;
    std::size_t Cursor = 0;
    std::size_t HighestUsed = 0;
    std::size_t Budget = kMaxFieldTotal;
};

} // namespace

std::string Format(std::string_view pattern, TFormatArgs args) {
    return TFormatter<char>(pattern, args).Run();
}

std::u16string Format(std::u16string_view pattern, TFormatArgs args) {
    return TFormatter<char16_t>(pattern, args).Run();
}

void SetFormatDecimalSeparator(char16_t separator) {
    if (IsValidSeparator(separator)) {
        DecimalSeparator.store(separator, std::memory_order_relaxed);
    }
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] < 0x80) {
            out.push_back(static_cast<char>(text[pos]));
            ++pos;
            continue;
        }
        const TDecoded decoded = DecodeUtf16(text, pos);
        AppendCodePoint(out, decoded.CodePoint);
        pos += decoded.Length;
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out.push_back(static_cast<char16_t>(text[pos]));
            ++pos;
            continue;
        }
        const TDecoded decoded = DecodeUtf8(text, pos);
        AppendCodePoint(out, decoded.CodePoint);
        pos += decoded.Length;
    }
    return out;
}

} // namespace recovery
