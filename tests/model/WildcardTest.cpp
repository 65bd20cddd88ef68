// The wildcard test: "*" and "?" over whole names, case rules, and masks that make a naive matcher
// take exponential time.
#include "core/model/Wildcard.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(WildcardTest, WholeNamesMatchStarsAndQuestionMarks) {
    struct TCase {
        const char16_t* Name;
        const char16_t* Mask;
        bool CaseSensitive;
        bool Match;
    };
    const TCase cases[] = {
        {u"IMG_0001.JPG", u"*.JPG", false, true},
        {u"img_0001.jpg", u"*.JPG", false, true},
        {u"img_0001.jpg", u"*.JPG", true, false},
        {u"photo.jpeg", u"*.JPG", false, false},
        {u"a.jpg.txt", u"*.JPG", false, false},
        {u"a.jpg", u"a.jp?", false, true},
        {u"a.jp", u"a.jp?", false, false},
        {u"", u"*", false, true},
        {u"", u"", false, true},
        {u"x", u"", false, false},
        {u"", u"?", false, false},
        {u"abc", u"a*b*c", false, true},
        {u"abcbc", u"a*bc", false, true},
        {u"abcbd", u"a*bc", false, false},
        {u"Blåbær.TXT", u"BLÅBÆR.*", false, true},
        {u"Blåbær.TXT", u"BLÅBÆR.*", true, false},
        {u"ÿ", u"Ÿ", false, true},
        {u"a*b", u"a*b", true, true},
        {u"report 2019.pdf", u"*20??.pdf", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(&c - cases); // the row of the table
        EXPECT_EQ(MatchWildcard(c.Name, c.Mask, c.CaseSensitive), c.Match);
    }
}

TEST(WildcardTest, ManyStarsOverALongNameStayLinear) {
    const std::u16string name(5000, u'a');
    std::u16string mask;
    for (int i = 0; i < 60; ++i) {
        mask += u"*a";
    }
    EXPECT_TRUE(MatchWildcard(name, mask, false));
    EXPECT_FALSE(MatchWildcard(name, mask + u"b", false));
}

} // namespace
} // namespace recovery
