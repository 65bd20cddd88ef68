#include "core/model/FindCriteria.h"

#include "core/model/CustomItem.h"
#include "core/model/DosTime.h"
#include "core/model/Wildcard.h"

#include <algorithm>
#include <limits>

namespace recovery {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t Year, std::int64_t Month, std::int64_t Day) {
    Year -= Month <= 2 ? 1 : 0;
    const std::int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
    const std::int64_t yearOfEra = Year - era * 400;
    const std::int64_t dayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int Year) {
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

int DaysInMonth(int Year, int Month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

char16_t UpperAscii(char16_t C) {
    return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 0x20) : C;
}

bool SameIgnoringCase(const std::u16string& A, const std::u16string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) {
               return UpperAscii(X) == UpperAscii(Y);
           });
}

} // namespace

TFindTime FindTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    const std::int64_t days = DaysFromCivil(Year, Month, Day) - DaysFromCivil(1980, 1, 1);
    return days * 86400 + Hour * 3600 + Minute * 60 + Second;
}

std::optional<TFindTime> FindTimeOfDos(std::uint16_t Date, std::uint16_t Time) {
    if (!IsValidDosDateTime(Date, Time)) {
        return std::nullopt;
    }
    const TDosDateTime v = DecodeDosDateTime(Date, Time);
    if (v.Day > DaysInMonth(v.Year, v.Month)) {
        return std::nullopt;
    }
    return FindTimeOf(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second);
}

TFindRange TFindRange::LastDays(const TFindDate& Today, int Days) {
    TFindRange range;
    const TFindTime midnight = FindTimeOf(Today.Year, Today.Month, Today.Day);
    range.To = midnight + LastSecondOfDay;
    range.From = midnight - static_cast<std::int64_t>(std::max(Days, 0)) * 86400;
    return range;
}

TFindRange TFindRange::LastMonths(const TFindDate& Today, int Months) {
    TFindRange range;
    range.To = FindTimeOf(Today.Year, Today.Month, Today.Day) + LastSecondOfDay;
    const std::int64_t total =
        static_cast<std::int64_t>(Today.Year) * 12 + (Today.Month - 1) - std::max(Months, 0);
    const int year = static_cast<int>(total / 12);
    const int month = static_cast<int>(total % 12) + 1;
    range.From = FindTimeOf(year, month, std::min(Today.Day, DaysInMonth(year, month)));
    return range;
}

std::u16string TFindCriteria::EffectiveMask() const {
    if (Mask.empty()) {
        return u"*";
    }
    if (Mask.find(u'.') == std::u16string::npos) {
        return u"*" + Mask + u"*";
    }
    return Mask;
}

bool TFindCriteria::PassesFilters(const TCustomItem& Item) const {
    if (!UseOptions) {
        return true;
    }
    if (Item.IsDirectory() && (TypeFilter || SizeFilter)) {
        return false;
    }
    if (SizeFilter && !Item.IsDirectory()) {
        const std::int64_t size = static_cast<const TCustomFile&>(Item).Size;
        // A limit beyond what 64-bit bytes hold lies above every size: no minimum of it is reached and
        // every size stays within such a maximum.
        const std::int64_t limitKB = std::max<std::int64_t>(SizeKB, 0);
        const bool beyond = limitKB > std::numeric_limits<std::int64_t>::max() / 1024;
        const std::int64_t limit = beyond ? 0 : limitKB * 1024;
        const bool fails =
            SizeMode == TFindSizeMode::Minimum ? beyond || size < limit : !beyond && size > limit;
        if (fails) {
            return false;
        }
    }
    if (DateFilter) {
        std::uint16_t date = Item.ModifiedDate;
        std::uint16_t time = Item.ModifiedTime;
        if (DateKind == TFindDateKind::Created) {
            date = Item.CreatedDate;
            time = Item.CreatedTime;
        } else if (DateKind == TFindDateKind::Accessed) {
            date = Item.AccessedDate;
            time = Item.AccessedTime;
        }
        const std::optional<TFindTime> when = FindTimeOfDos(date, time);
        if (!when || *when < Range.From || *when > Range.To) {
            return false;
        }
    }
    if (TypeFilter) {
        const std::u16string extension = FindExtension(Item.GetName());
        const bool known =
            std::any_of(TypeExtensions.begin(), TypeExtensions.end(),
                        [&](const std::u16string& E) { return SameIgnoringCase(E, extension); });
        if (extension.empty() || !known) {
            return false;
        }
    }
    return true;
}

bool TFindCriteria::Matches(const TCustomItem& Item) const {
    return PassesFilters(Item) && MatchWildcard(Item.GetName(), EffectiveMask(), EffectiveCaseSensitive());
}

std::u16string FindExtension(const std::u16string& Name) {
    const std::size_t dot = Name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string{} : Name.substr(dot);
}

} // namespace recovery
