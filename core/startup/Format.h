// The one place where a pattern meets its arguments: log lines and translated texts use Delphi-style
// patterns ("%d", "%-20.20s", "%8x", "%%"). Arguments are typed, so a stray '%', a missing, extra or
// mismatched argument prints a marker instead of reading memory, and no disk text ever reaches printf.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace recovery {

// One typed argument. Integers remember whether they were 32 or 64 bits wide, so "%u" and "%x" of a
// negative 32-bit value print its 32-bit pattern as Delphi does.
class TFormatArg {
public:
    enum class TKind : std::uint8_t { Signed, Unsigned, Float, Text8, Text16, Pointer };

    TFormatArg(int v) : Kind(TKind::Signed), Int(v), Wide(false) {}
    TFormatArg(long v) : Kind(TKind::Signed), Int(v), Wide(sizeof(long) > 4) {}
    TFormatArg(long long v) : Kind(TKind::Signed), Int(v), Wide(true) {}
    TFormatArg(short v) : Kind(TKind::Signed), Int(v), Wide(false) {}
    TFormatArg(signed char v) : Kind(TKind::Signed), Int(v), Wide(false) {}
    TFormatArg(unsigned v) : Kind(TKind::Unsigned), UInt(v), Wide(false) {}
    TFormatArg(unsigned long v) : Kind(TKind::Unsigned), UInt(v), Wide(sizeof(long) > 4) {}
    TFormatArg(unsigned long long v) : Kind(TKind::Unsigned), UInt(v), Wide(true) {}
    TFormatArg(unsigned short v) : Kind(TKind::Unsigned), UInt(v), Wide(false) {}
    TFormatArg(unsigned char v) : Kind(TKind::Unsigned), UInt(v), Wide(false) {}
    TFormatArg(bool v) : Kind(TKind::Signed), Int(v ? 1 : 0), Wide(false) {}
    TFormatArg(double v) : Kind(TKind::Float), Float(v) {}
    TFormatArg(float v) : Kind(TKind::Float), Float(v) {}
    TFormatArg(const char* v) : Kind(TKind::Text8), Text8(v == nullptr ? std::string_view() : v) {}
    TFormatArg(std::string_view v) : Kind(TKind::Text8), Text8(v) {}
    TFormatArg(const std::string& v) : Kind(TKind::Text8), Text8(v) {}
    TFormatArg(const char16_t* v) : Kind(TKind::Text16), Text16(v == nullptr ? std::u16string_view() : v) {}
    TFormatArg(std::u16string_view v) : Kind(TKind::Text16), Text16(v) {}
    TFormatArg(const std::u16string& v) : Kind(TKind::Text16), Text16(v) {}
    TFormatArg(const void* v) : Kind(TKind::Pointer), Ptr(reinterpret_cast<std::uintptr_t>(v)) {}
    TFormatArg(std::nullptr_t) : Kind(TKind::Pointer), Ptr(0) {}

    TKind Kind;
    std::int64_t Int = 0;
    std::uint64_t UInt = 0;
    double Float = 0.0;
    std::string_view Text8;
    std::u16string_view Text16;
    std::uintptr_t Ptr = 0;
    bool Wide = true;
};

using TFormatArgs = std::initializer_list<TFormatArg>;

// Placeholders: "%" [index ":"] ["-"] ["0"] [width] ["." precision] letter, letters in either case.
//   %d signed decimal (precision = least digits)   %u unsigned decimal   %x upper-case hexadecimal
//   %s text (precision = most characters, width and cut in whole characters)
//   %p pointer or integer as sizeof(void*)*2 hex digits   %f fixed point, 2 decimals by default
//   %% a percent sign. Width and precision may be "*" (taken from the next, integer argument; a
//   negative width justifies left). The 0-based index picks the argument; the next placeholder goes on
//   behind it. Width and precision are capped at 4096, and all fields of one call at 1 MiB together.
// Faults print a marker and formatting goes on; no argument is read that was not given:
//   missing argument "<?>"; argument of the wrong kind "<%d?>" (the letter as written); "*" given a
//   non-integer "<*?>"; unknown letter or a placeholder cut off by the end of the pattern: copied as
//   written (a lone trailing "%" stays "%"), consuming no argument; arguments behind the last one the
//   pattern used: " <+N>" appended.
// NaN and infinities print as "NAN", "INF" and "-INF".

// Fills an 8-bit (UTF-8) pattern. 16-bit text arguments are converted to UTF-8.
std::string Format(std::string_view pattern, TFormatArgs args = {});

// Fills a 16-bit pattern. 8-bit text arguments are taken as UTF-8.
std::u16string Format(std::u16string_view pattern, TFormatArgs args = {});

// The decimal separator "%f" uses (the system's, as the translation sets it); '.' by default.
void SetFormatDecimalSeparator(char16_t separator);

// UTF-8 <-> UTF-16 conversions used across the core; invalid input becomes U+FFFD, never an error.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

} // namespace recovery
