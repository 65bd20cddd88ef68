#include "core/view/Html.h"

#include <algorithm>

namespace recovery::view {

TFormatOps HtmlElementsToFormat(const std::vector<THtmlInfo>& Elements) {
    TFormatOps ops;
    bool suppressed = false;
    std::optional<std::uint32_t> colour;
    std::optional<std::uint32_t> saved;
    bool haveSaved = false;
    for (const THtmlInfo& element : Elements) {
        if (!element.IsTag) {
            if (!suppressed && !element.Text.empty()) {
                ops.push_back(TextOp(element.Text));
            }
            continue;
        }
        // "<br/>" names the same tag as "<br>".
        std::string name = element.TagName;
        if (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        if (!suppressed) {
            if (name == "TR" || name == "BR") {
                ops.push_back(BreakOp());
            } else if (name == "P") {
                ops.push_back(BreakOp());
                ops.push_back(BreakOp());
            } else if (name == "B" || name == "/B") {
                ops.push_back(SwitchOp(TFormatKind::Bold, name == "B"));
            } else if (name == "I" || name == "/I") {
                ops.push_back(SwitchOp(TFormatKind::Italic, name == "I"));
            } else if (name == "U" || name == "/U") {
                ops.push_back(SwitchOp(TFormatKind::Underline, name == "U"));
            } else if (name == "CENTER" || name == "/CENTER") {
                ops.push_back(SwitchOp(TFormatKind::Centre, name == "CENTER"));
            } else if (name == "H1" || name == "H2" || name == "H3") {
                ops.push_back(BreakOp());
                ops.push_back(BreakOp());
                ops.push_back(TextOp(std::string(71, '-')));
                ops.push_back(BreakOp());
                ops.push_back(BreakOp());
            } else if (name == "LI") {
                ops.push_back(BreakOp());
                ops.push_back(TextOp("\xE2\x80\xA2 "));
            } else if (name == "/UL" || name == "/OL") {
                ops.push_back(BreakOp());
            } else if (name == "A") {
                const bool link =
                    std::any_of(element.Params.begin(), element.Params.end(), [](const auto& P) {
                        std::string upper = P.Name;
                        std::transform(upper.begin(), upper.end(), upper.begin(), [](char C) {
                            return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
                        });
                        return upper == "HREF";
                    });
                if (link) {
                    saved = colour;
                    haveSaved = true;
                    colour = LinkColour;
                    ops.push_back(ColourOp(colour));
                }
            } else if (name == "/A") {
                // Without a link before it the colour in effect stays.
                if (haveSaved) {
                    colour = saved;
                }
                ops.push_back(ColourOp(colour));
            }
        }
        if (name == "STYLE" || name == "SCRIPT") {
            suppressed = true;
        } else if (name == "/STYLE" || name == "/SCRIPT") {
            suppressed = false;
        }
    }
    return ops;
}

TFormatOps HtmlToFormat(std::string_view Source, const std::function<void()>& Events) {
    THyperParse parser(Source);
    parser.Parse(Events);
    return HtmlElementsToFormat(parser.Elements);
}

} // namespace recovery::view
