// Text as the viewer shows it: the bytes of a recovered file turned into UTF-8 (kept when they already
// are valid UTF-8, read as Windows-1252 otherwise), with NUL bytes shown as blanks, and the one code
// point helper the HTML and RTF readers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recovery::view {

// True when Bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view Bytes);
// The Unicode code point of a Windows-1252 byte (the five unassigned bytes keep their own value).
char32_t Cp1252ToUnicode(std::uint8_t Byte);
// Appends Code to Out as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
void AppendUtf8(std::string& Out, char32_t Code);
// Bytes as UTF-8 text: valid UTF-8 stays, anything else is read as Windows-1252.
std::string BytesToUtf8(std::string_view Bytes);
// The text page's form of raw bytes: BytesToUtf8 with every NUL byte replaced by a blank.
std::string ViewableText(std::span<const std::uint8_t> Bytes);

} // namespace recovery::view
