// The text page's form of raw bytes.
#include "core/view/ViewText.h"

#include <gtest/gtest.h>
#include <string>

namespace recovery::view {
namespace {

TEST(ViewTextTest, BytesAsText) {
    const struct {
        std::string Bytes;
        std::string Shown;
    } cases[] = {
        {std::string("a\0b", 3), "a b"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},           // valid UTF-8 stays
        {"gr\xFC\xDF \x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"}, // Windows-1252 otherwise
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                       // an overlong form is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},       // nor is a surrogate
        {"cut \xE2\x82", "cut \xC3\xA2\xE2\x80\x9A"},
        {"\x81", "\xC2\x81"}, // an unassigned byte keeps its value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(ViewableText({reinterpret_cast<const std::uint8_t*>(c.Bytes.data()), c.Bytes.size()}),
                  c.Shown);
    }
}

} // namespace
} // namespace recovery::view
