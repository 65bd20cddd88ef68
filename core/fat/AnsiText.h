// The "ANSI code page" of FAT short names and labels: a fixed Windows-1252 table, the same on every
// platform, so a name reads the same wherever the program runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recovery {

std::u16string AnsiToUtf16(std::span<const std::uint8_t> Bytes);

} // namespace recovery
