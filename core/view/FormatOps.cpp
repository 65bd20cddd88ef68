#include "core/view/FormatOps.h"

#include <utility>

namespace recovery::view {

TFormatOp TextOp(std::string Text) {
    TFormatOp op;
    op.Text = std::move(Text);
    return op;
}

TFormatOp SwitchOp(TFormatKind Kind, bool On) {
    TFormatOp op;
    op.Kind = Kind;
    op.On = On;
    return op;
}

TFormatOp ColourOp(std::optional<std::uint32_t> Rgb) {
    TFormatOp op;
    op.Kind = TFormatKind::Colour;
    op.Rgb = Rgb;
    return op;
}

TFormatOp BreakOp() {
    TFormatOp op;
    op.Kind = TFormatKind::Break;
    return op;
}

std::string PlainText(const TFormatOps& Ops) {
    std::string text;
    for (const TFormatOp& op : Ops) {
        if (op.Kind == TFormatKind::Text) {
            text += op.Text;
        } else if (op.Kind == TFormatKind::Break) {
            text += '\n';
        }
    }
    return text;
}

} // namespace recovery::view
