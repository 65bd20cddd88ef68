// SVG pictures are drawn only when they refer to nothing outside themselves.
#include "core/view/SvgCheck.h"

#include <gtest/gtest.h>

namespace recovery::view {
namespace {

TEST(SvgCheckTest, OnlySelfContainedPicturesAreDrawn) {
    const struct {
        const char* Text;
        bool Drawn;
    } cases[] = {
        {"<svg><rect width='1' height='1'/></svg>", true},
        {"<svg><use href=\"#a\"/><rect fill=\"url(#g)\"/></svg>", true},
        {"<svg><image href=\"data:image/png;base64,AAAA\"/></svg>", true},
        {"<svg><image xlink:href=\"file:///etc/passwd\"/></svg>", false},
        {"<svg><image HREF = 'http://example.com/x.png'/></svg>", false},
        {"<svg><image href=\"x.png\"/></svg>", false},
        {"<svg><rect style=\"fill:url(http://x/y)\"/></svg>", false},
        {"<svg><rect fill=\"url( 'other.svg#g' )\"/></svg>", false},
        {"<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><svg>&e;</svg>", false},
        {"<?xml-stylesheet href=\"s.css\"?><svg/>", false},
        {"<svg><style>@import 'x.css';</style></svg>", false},
        {"<svg><image href=\"unterminated", false},
        {"<svg><image href=x.png/></svg>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SvgIsSelfContained(c.Text), c.Drawn);
    }
}

} // namespace
} // namespace recovery::view
