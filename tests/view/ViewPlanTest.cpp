// The viewer's step order and the picture settings of camera raw files.
#include "core/view/ViewPlan.h"

#include <gtest/gtest.h>

namespace recovery::view {
namespace {

using S = TViewStep;

TEST(ViewPlanTest, StepsInOrder) {
    const struct {
        const char16_t* Name;
        TViewCapabilities Can;
        std::vector<S> Steps;
    } cases[] = {
        {u"photo.jpg", {true, false, false}, {S::Image, S::Hex}},
        {u"PAGE.HTM", {}, {S::Html, S::Hex}},
        {u"page.html", {}, {S::Html, S::Hex}},
        {u"notes.txt", {}, {S::Text, S::Hex}},
        {u"doc.rtf", {}, {S::Text, S::Hex}},
        {u"letter.doc", {}, {S::Hex}},
        {u"letter.doc", {false, true, true}, {S::Document, S::Graphic, S::Hex}},
        {u"all.txt", {true, true, true}, {S::Image, S::Document, S::Graphic, S::Text, S::Hex}},
        {u"README", {true, true, true}, {S::Hex}}, // no extension: no reader, converter or rule
        {u"archive.tar.htm", {}, {S::Html, S::Hex}},
        {u"dot.", {}, {S::Hex}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
        EXPECT_EQ(ViewSteps(c.Name, c.Can), c.Steps);
    }
    EXPECT_EQ(ViewExtension(u"a.b.Jpeg"), u".JPEG");
    EXPECT_EQ(ViewExtension(u"none"), u"");
}

TEST(ViewPlanTest, CameraRawImages) {
    EXPECT_EQ(ImageIndexFor(u".DNG"), 1);
    EXPECT_EQ(ImageIndexFor(u".NEF"), 1);
    EXPECT_EQ(ImageIndexFor(u".CR2"), 0);
    EXPECT_EQ(ImageIndexFor(u".CRW"), -1);
    EXPECT_EQ(ImageIndexFor(u".JPG"), -1);
    EXPECT_EQ(ImageFormatFor(u".CR2"), "tiff");
    EXPECT_EQ(ImageFormatFor(u".CRW"), "");
}

} // namespace
} // namespace recovery::view
