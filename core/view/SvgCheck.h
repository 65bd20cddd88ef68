// Whether an SVG picture may be drawn: only when everything it refers to is inside it (data: addresses
// and references to its own elements by "#name"). Links to files, the network, style sheets, external
// entities and processing instructions mean it is not rendered at all.
#pragma once

#include <string_view>

namespace recovery::view {

bool SvgIsSelfContained(std::string_view Text);

} // namespace recovery::view
