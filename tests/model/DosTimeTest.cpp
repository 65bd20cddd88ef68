// DOS dates and times: the packed words, both display styles and the ISO form of recovery-cli, which is
// null for a zero or impossible date.
#include "core/model/DosTime.h"

#include "core/startup/Format.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(DosTimeTest, PackedWordsShowInBothStylesAndAsIso) {
    const std::uint16_t date = EncodeDosDate(2011, 3, 5);
    const std::uint16_t time = EncodeDosTime(14, 7, 59);
    EXPECT_EQ(date, ((2011 - 1980) << 9) | (3 << 5) | 5);
    EXPECT_EQ(time, (14 << 11) | (7 << 5) | 29);
    EXPECT_EQ(ToUtf8(FormatDosDateTime(date, time, 1)), "05.03.2011 14:07");
    EXPECT_EQ(ToUtf8(FormatDosDateTime(date, time, 2)), "2011.03.05 14:07");
    EXPECT_EQ(ToUtf8(FormatDosDate(date, 1)), "05.03.2011");
    EXPECT_EQ(IsoDosDateTime(date, time), "2011-03-05T14:07:58");
    EXPECT_EQ(FormatDosDateTime(0, time), u"");
    EXPECT_EQ(IsoDosDateTime(0, 0), "");
    EXPECT_EQ(IsoDosDateTime(EncodeDosDate(2011, 13, 5), 0), "") << "month 13";
    EXPECT_EQ(IsoDosDateTime(EncodeDosDate(2011, 3, 0), 0), "") << "day 0";
    EXPECT_EQ(IsoDosDateTime(date, EncodeDosTime(24, 0, 0)), "") << "hour 24";
}

} // namespace
} // namespace recovery
