// The find dialog's settings: the mask completion, the panel closed ignoring case and filters, the type
// filter refusing folders and names without the chosen extensions, 64-bit sizes, and date ranges at
// their edges and over short months.
#include "core/model/FindCriteria.h"

#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/model/DosTime.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(FindCriteriaTest, TheMaskIsCompletedOnlyWithoutADot) {
    const std::pair<std::u16string, std::u16string> rows[] = {
        {u"NOTE", u"*NOTE*"}, {u"*NOTE*.TXT", u"*NOTE*.TXT"}, {u"", u"*"}, {u"a.", u"a."}, {u"?", u"*?*"}};
    for (const auto& [typed, used] : rows) {
        TFindCriteria criteria;
        criteria.Mask = typed;
        EXPECT_EQ(criteria.EffectiveMask(), used);
    }
}

TEST(FindCriteriaTest, NamesAgainstMasksWithThePanelOpenOrClosed) {
    struct TCase {
        const char16_t* Name;
        const char16_t* Mask;
        bool UseOptions;
        bool CaseSensitive;
        bool Hit;
    };
    const TCase cases[] = {
        {u"MyNotes.txt", u"NOTE", false, false, true},
        {u"MyNotes.txt", u"NOTE", false, true, true}, // the closed panel's box has no effect
        {u"MyNotes.txt", u"NOTE", true, true, false},
        {u"MyNotes.txt", u"Note", true, true, true},
        {u"NOTE.TXT", u"*NOTE*.TXT", true, false, true},
        {u"note.doc", u"*NOTE*.TXT", false, false, false},
        {u"anything", u"", true, true, true},
        {u"", u"", false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
        TFindCriteria criteria;
        criteria.Mask = c.Mask;
        criteria.UseOptions = c.UseOptions;
        criteria.CaseSensitive = c.CaseSensitive;
        TFATFile file;
        file.Name = c.Name;
        EXPECT_EQ(criteria.Matches(file), c.Hit);
    }
}

TEST(FindCriteriaTest, TheTypeFilterTakesTheLastExtensionIgnoringCaseAndNoFolders) {
    TFindCriteria criteria;
    criteria.UseOptions = true;
    criteria.TypeFilter = true;
    criteria.TypeExtensions = {u".jpg", u".jpeg"};
    const std::pair<std::u16string, bool> rows[] = {
        {u"a.JPG", true},     {u"a.jpeg", true}, {u"a.jpg.txt", false}, {u"jpg", false},
        {u"a.txt.jpg", true}, {u".jpg", true},   {u"a.jp", false},
    };
    for (const auto& [name, hit] : rows) {
        TFATFile file;
        file.Name = name;
        EXPECT_EQ(criteria.Matches(file), hit) << std::string(name.begin(), name.end());
    }
    TFATDirectory folder;
    folder.Name = u"photos.jpg";
    EXPECT_FALSE(criteria.Matches(folder)) << "no folder passes the type filter";
    criteria.TypeExtensions.clear();
    TFATFile file;
    file.Name = u"a.jpg";
    EXPECT_FALSE(criteria.Matches(file)) << "an empty extension list finds nothing";
    criteria.UseOptions = false;
    EXPECT_TRUE(criteria.Matches(file)) << "with the panel closed the filters are off";
    EXPECT_TRUE(criteria.Matches(folder));
}

TEST(FindCriteriaTest, SizesCompareIn64BitBytes) {
    struct TCase {
        std::int64_t Size;
        std::int64_t SizeKB;
        TFindSizeMode Mode;
        bool Hit;
    };
    constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
    const TCase cases[] = {
        {1024, 1, TFindSizeMode::Minimum, true},
        {1023, 1, TFindSizeMode::Minimum, false},
        {1024, 1, TFindSizeMode::Maximum, true},
        {1025, 1, TFindSizeMode::Maximum, false},
        {5 * GiB, 4 * 1024 * 1024, TFindSizeMode::Minimum, true},
        {5 * GiB, 6 * 1024 * 1024, TFindSizeMode::Minimum, false}, // 32-bit sizes would pass this
        {5 * GiB, 6 * 1024 * 1024, TFindSizeMode::Maximum, true},
        {0, 0, TFindSizeMode::Maximum, true},
        {INT64_MAX, INT64_MAX, TFindSizeMode::Maximum, true},
        {INT64_MAX, INT64_MAX, TFindSizeMode::Minimum, false},
        {INT64_MAX, INT64_MAX / 1024, TFindSizeMode::Minimum, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        TFindCriteria criteria;
        criteria.UseOptions = true;
        criteria.SizeFilter = true;
        criteria.SizeKB = c.SizeKB;
        criteria.SizeMode = c.Mode;
        TFATFile file;
        file.Name = u"a.bin";
        file.Size = c.Size;
        EXPECT_EQ(criteria.Matches(file), c.Hit);
    }
    TFindCriteria criteria;
    criteria.UseOptions = true;
    criteria.SizeFilter = true;
    TFATDirectory folder;
    folder.Name = u"a";
    EXPECT_FALSE(criteria.Matches(folder)) << "no folder passes the size filter";
}

TEST(FindCriteriaTest, DatesLieInTheRangeWithBothEndsIncluded) {
    TFindCriteria criteria;
    criteria.UseOptions = true;
    criteria.DateFilter = true;
    criteria.Range.From = FindTimeOf(2024, 3, 1);
    criteria.Range.To = FindTimeOf(2024, 3, 31);
    struct TCase {
        TFindDateKind Kind;
        std::uint16_t Date;
        std::uint16_t Time;
        bool Hit;
    };
    const TCase cases[] = {
        {TFindDateKind::Modified, EncodeDosDate(2024, 3, 1), 0, true},
        {TFindDateKind::Modified, EncodeDosDate(2024, 2, 29), EncodeDosTime(23, 59, 58), false},
        {TFindDateKind::Modified, EncodeDosDate(2024, 3, 31), 0, true},
        {TFindDateKind::Modified, EncodeDosDate(2024, 3, 31), EncodeDosTime(0, 0, 2), false},
        {TFindDateKind::Created, EncodeDosDate(2024, 3, 15), 0, true},
        {TFindDateKind::Accessed, EncodeDosDate(2024, 3, 15), 0, true},
        {TFindDateKind::Modified, 0, 0, false},                          // no date
        {TFindDateKind::Modified, EncodeDosDate(2024, 2, 30), 0, false}, // not a date
        {TFindDateKind::Modified, EncodeDosDate(2024, 3, 15), EncodeDosTime(24, 0, 0), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Date);
        criteria.DateKind = c.Kind;
        TFATFile file;
        file.Name = u"a";
        // Only the chosen date is set; the others stay in the range's month, so they cannot decide.
        const std::uint16_t other = c.Kind == TFindDateKind::Modified ? 0 : EncodeDosDate(2030, 1, 1);
        file.ModifiedDate = c.Kind == TFindDateKind::Modified ? c.Date : other;
        file.ModifiedTime = c.Kind == TFindDateKind::Modified ? c.Time : 0;
        file.CreatedDate = c.Kind == TFindDateKind::Created ? c.Date : EncodeDosDate(2030, 1, 1);
        file.AccessedDate = c.Kind == TFindDateKind::Accessed ? c.Date : EncodeDosDate(2030, 1, 1);
        EXPECT_EQ(criteria.Matches(file), c.Hit);
    }
}

TEST(FindCriteriaTest, RangesEndTodayAndStepBackInDaysOrMonths) {
    const TFindDate today{2024, 3, 31};
    const TFindRange days = TFindRange::LastDays(today, 31);
    EXPECT_EQ(days.To, FindTimeOf(2024, 3, 31, 23, 59, 59)) << "today counts whole";
    EXPECT_EQ(days.From, FindTimeOf(2024, 2, 29));
    const std::pair<int, TFindTime> months[] = {{1, FindTimeOf(2024, 2, 29)},
                                                {2, FindTimeOf(2024, 1, 31)},
                                                {3, FindTimeOf(2023, 12, 31)},
                                                {13, FindTimeOf(2023, 2, 28)},
                                                {0, FindTimeOf(2024, 3, 31)}};
    for (const auto& [n, from] : months) {
        const TFindRange range = TFindRange::LastMonths(today, n);
        EXPECT_EQ(range.From, from) << n;
        EXPECT_EQ(range.To, FindTimeOf(2024, 3, 31, 23, 59, 59));
    }
    EXPECT_EQ(FindTimeOf(1980, 1, 1), 0);
    EXPECT_EQ(FindTimeOf(1980, 1, 2, 0, 0, 1), 86401);
    EXPECT_EQ(FindTimeOfDos(EncodeDosDate(2000, 2, 29), EncodeDosTime(12, 30, 10)),
              FindTimeOf(2000, 2, 29, 12, 30, 10));
    EXPECT_FALSE(FindTimeOfDos(EncodeDosDate(1900 + 100 + 1, 2, 29), 0).has_value())
        << "2001 has no 29 February";
}

} // namespace
} // namespace recovery
