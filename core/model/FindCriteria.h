// What the find dialog searches for: the name mask (with its completion rule), the trees to search, and
// the type, size and date filters that apply while the options panel is open. Qt-free, so the dialog,
// recovery-cli find and the tests share one reading of the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recovery {

class TCustomItem;

// A point in local time as whole seconds since 1980-01-01 00:00, the start of the DOS calendar; the
// dates items carry have two-second steps, so whole seconds compare exactly.
using TFindTime = std::int64_t;

// Seconds of the given civil date and time; no checks (callers pass calendar values).
TFindTime FindTimeOf(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0);
// The item's DOS date and time words as a TFindTime; none when they are not a valid date and time.
std::optional<TFindTime> FindTimeOfDos(std::uint16_t Date, std::uint16_t Time);

struct TFindDate {
    int Year = 1980;
    int Month = 1;
    int Day = 1;
};

// The seconds from a day's midnight to its last second.
constexpr TFindTime LastSecondOfDay = 86399;

// The date ranges of the dialog's date filter, from a midnight to the end of Today (so what changed
// today is inside).
struct TFindRange {
    TFindTime From = 0;
    TFindTime To = 0;
    // "During the last" N days: from today minus N days to today.
    static TFindRange LastDays(const TFindDate& Today, int Days);
    // "During the last" N months: the same day N months before (the month's last day where it is
    // shorter) to today.
    static TFindRange LastMonths(const TFindDate& Today, int Months);
};

enum class TFindSizeMode : std::uint8_t { Minimum, Maximum };
enum class TFindDateKind : std::uint8_t { Created, Modified, Accessed };

struct TFindCriteria {
    std::u16string Mask;
    // Whether the options panel is open: closed, only the mask applies, ignoring letter case.
    bool UseOptions = false;
    bool CaseSensitive = false;
    bool SearchDeleted = true;
    bool SearchRoot = true;
    bool SearchLost = true;

    bool TypeFilter = false;
    // The chosen type's extensions, each with its dot (".jpg").
    std::vector<std::u16string> TypeExtensions;

    bool SizeFilter = false;
    // The size field in KB; compared in 64-bit bytes.
    std::int64_t SizeKB = 0;
    TFindSizeMode SizeMode = TFindSizeMode::Minimum;

    bool DateFilter = false;
    TFindDateKind DateKind = TFindDateKind::Modified;
    TFindRange Range;

    // The mask the names are tested against: "*" for an empty one, "*" + mask + "*" for one without a
    // ".", else the mask as typed.
    std::u16string EffectiveMask() const;
    bool EffectiveCaseSensitive() const { return UseOptions && CaseSensitive; }
    // The filters of the options panel (true with the panel closed): a folder fails the type and the
    // size filter, a file outside the size or date range fails, as does a date that is not one.
    bool PassesFilters(const TCustomItem& Item) const;
    // The filters and then the mask against the item's name.
    bool Matches(const TCustomItem& Item) const;
};

// The extension of Name from its last ".", with the dot; "" without one.
std::u16string FindExtension(const std::u16string& Name);

} // namespace recovery
