// HTML as formatted text: the tokenizer's elements turned into formatting operations (bold, italic,
// underline, centring, link colour, paragraph and heading breaks, line breaks and list items). Style
// sheets and scripts are left out; nothing a page refers to is ever loaded.
#pragma once

#include "core/view/FormatOps.h"
#include "core/view/HyperParse.h"

#include <functional>
#include <string_view>
#include <vector>

namespace recovery::view {

// The colour of link text: blue.
constexpr std::uint32_t LinkColour = 0x0000FF;

TFormatOps HtmlElementsToFormat(const std::vector<THtmlInfo>& Elements);
// Tokenizes Source and turns it into operations; Events runs every 64 KiB of source.
TFormatOps HtmlToFormat(std::string_view Source, const std::function<void()>& Events = {});

} // namespace recovery::view
