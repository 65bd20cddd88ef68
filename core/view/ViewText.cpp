#include "core/view/ViewText.h"

#include <array>

namespace recovery::view {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the unassigned ones.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

bool IsValidUtf8(std::string_view Bytes) {
    std::size_t pos = 0;
    while (pos < Bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(Bytes[pos]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (length > Bytes.size() - pos) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(Bytes[pos + i]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        pos += length;
    }
    return true;
}

char32_t Cp1252ToUnicode(std::uint8_t Byte) {
    if (Byte >= 0x80 && Byte <= 0x9F) {
        const char16_t mapped = HighControls[static_cast<std::size_t>(Byte - 0x80)];
        return mapped != 0 ? mapped : Byte;
    }
    return Byte;
}

void AppendUtf8(std::string& Out, char32_t Code) {
    if ((Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) {
        Code = 0xFFFD;
    }
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

std::string BytesToUtf8(std::string_view Bytes) {
    if (IsValidUtf8(Bytes)) {
        return std::string(Bytes);
    }
    std::string out;
    out.reserve(Bytes.size() + Bytes.size() / 4);
    for (const char byte : Bytes) {
        AppendUtf8(out, Cp1252ToUnicode(static_cast<std::uint8_t>(byte)));
    }
    return out;
}

std::string ViewableText(std::span<const std::uint8_t> Bytes) {
    std::string raw(Bytes.begin(), Bytes.end());
    for (char& byte : raw) {
        if (byte == '\0') {
            byte = ' ';
        }
    }
    return BytesToUtf8(raw);
}

} // namespace recovery::view
