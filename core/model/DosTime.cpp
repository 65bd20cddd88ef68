#include "core/model/DosTime.h"

#include "core/startup/Format.h"

namespace recovery {

std::uint16_t EncodeDosDate(int Year, int Month, int Day) {
    return static_cast<std::uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day);
}

std::uint16_t EncodeDosTime(int Hour, int Minute, int Second) {
    return static_cast<std::uint16_t>((Hour << 11) | (Minute << 5) | (Second / 2));
}

TDosDateTime DecodeDosDateTime(std::uint16_t Date, std::uint16_t Time) {
    TDosDateTime value;
    value.Year = 1980 + (Date >> 9);
    value.Month = (Date >> 5) & 0x0F;
    value.Day = Date & 0x1F;
    value.Hour = Time >> 11;
    value.Minute = (Time >> 5) & 0x3F;
    value.Second = (Time & 0x1F) * 2;
    return value;
}

bool IsValidDosDateTime(std::uint16_t Date, std::uint16_t Time) {
    const TDosDateTime v = DecodeDosDateTime(Date, Time);
    return v.Month >= 1 && v.Month <= 12 && v.Day >= 1 && v.Hour <= 23 && v.Minute <= 59 && v.Second <= 58;
}

std::u16string FormatDosDate(std::uint16_t Date, int Style) {
    if (Date == 0) {
        return {};
    }
    const TDosDateTime v = DecodeDosDateTime(Date, 0);
    return Style == 2 ? Format(u"%.4d.%.2d.%.2d", {v.Year, v.Month, v.Day})
                      : Format(u"%.2d.%.2d.%.4d", {v.Day, v.Month, v.Year});
}

std::u16string FormatDosDateTime(std::uint16_t Date, std::uint16_t Time, int Style) {
    if (Date == 0) {
        return {};
    }
    const TDosDateTime v = DecodeDosDateTime(Date, Time);
    return FormatDosDate(Date, Style) + Format(u" %.2d:%.2d", {v.Hour, v.Minute});
}

std::string IsoDosDateTime(std::uint16_t Date, std::uint16_t Time) {
    if (Date == 0 || !IsValidDosDateTime(Date, Time)) {
        return {};
    }
    const TDosDateTime v = DecodeDosDateTime(Date, Time);
    // Written digit by digit: listings print this for every item.
    std::string out = "0000-00-00T00:00:00";
    const auto put = [&out](std::size_t At, int Value, int Digits) {
        for (int i = Digits - 1; i >= 0; --i) {
            out[At + static_cast<std::size_t>(i)] = static_cast<char>('0' + Value % 10);
            Value /= 10;
        }
    };
    put(0, v.Year, 4);
    put(5, v.Month, 2);
    put(8, v.Day, 2);
    put(11, v.Hour, 2);
    put(14, v.Minute, 2);
    put(17, v.Second, 2);
    return out;
}

} // namespace recovery
