// A small reader of Rich Text Format for the viewer: groups, the character switches (bold, italic,
// underline, plain), paragraph alignment, paragraph and line breaks, tabs, hexadecimal and Unicode
// characters and the common typographic symbols, with destinations such as font tables, pictures and
// embedded objects skipped. It gives the same formatting operations as the HTML reader.
#pragma once

#include "core/view/FormatOps.h"

#include <functional>
#include <string_view>

namespace recovery::view {

// Groups nested deeper than this are read as plain text of the enclosing group.
constexpr int RtfMaxDepth = 256;

// True when Data begins like an RTF document ("{\rtf").
bool IsRtf(std::string_view Data);
// Events runs every 64 KiB of source.
TFormatOps RtfToFormat(std::string_view Source, const std::function<void()>& Events = {});

} // namespace recovery::view
