// The formatted text the viewer shows for HTML and RTF files, as a list of operations a renderer
// replays in order: text runs, switches of bold, italic and underline, the paragraph alignment, the
// text colour and line breaks. Readers of untrusted files produce it; only the renderer touches widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recovery::view {

enum class TFormatKind : std::uint8_t { Text, Bold, Italic, Underline, Centre, Colour, Break };

struct TFormatOp {
    TFormatKind Kind = TFormatKind::Text;
    std::string Text;                 // Text: UTF-8, no line breaks
    bool On = false;                  // Bold, Italic, Underline, Centre
    std::optional<std::uint32_t> Rgb; // Colour: 0xRRGGBB, or none for the default text colour

    bool operator==(const TFormatOp&) const = default;
};

using TFormatOps = std::vector<TFormatOp>;

TFormatOp TextOp(std::string Text);
TFormatOp SwitchOp(TFormatKind Kind, bool On);
TFormatOp ColourOp(std::optional<std::uint32_t> Rgb);
TFormatOp BreakOp();

// The text the operations show, with "\n" for each break (for tests and the log).
std::string PlainText(const TFormatOps& Ops);

} // namespace recovery::view
