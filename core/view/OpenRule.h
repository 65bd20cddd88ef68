// Whether a recovered file may be handed to the desktop's handler at all. Programs, scripts, desktop
// entries and shortcuts, told by their first bytes or by their name, are never opened that way (the
// viewer shows them as a hex dump); every other type is opened only after the user agreed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recovery::view {

enum class TOpenVerdict : std::uint8_t { HexOnly, AskFirst };

// How many leading bytes OpenVerdict looks at.
constexpr std::size_t OpenRuleHeadBytes = 4096;

// Name is the display name; Head the file's first bytes (up to OpenRuleHeadBytes).
TOpenVerdict OpenVerdict(const std::u16string& Name, std::span<const std::uint8_t> Head);
// True for names whose extension (after trailing dots and blanks, which Windows ignores) marks a
// program, script, installer, desktop entry or shortcut.
bool HasRunnableName(const std::u16string& Name);
// True for content that starts like a program, a script or a shortcut, or holds a desktop entry.
bool HasRunnableContent(std::span<const std::uint8_t> Head);

} // namespace recovery::view
