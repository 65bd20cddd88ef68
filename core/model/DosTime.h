// MS-DOS packed dates and times, as FAT stores them and every item carries them: date = (year - 1980)
// x 512 + month x 32 + day, time = hour x 2048 + minute x 32 + seconds / 2; shown in two styles.
#pragma once

#include <cstdint>
#include <string>

namespace recovery {

struct TDosDateTime {
    int Year = 1980;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

std::uint16_t EncodeDosDate(int Year, int Month, int Day);
std::uint16_t EncodeDosTime(int Hour, int Minute, int Second);
TDosDateTime DecodeDosDateTime(std::uint16_t Date, std::uint16_t Time);
// True for a date whose month is 1..12 and day 1..31 and a time within a day.
bool IsValidDosDateTime(std::uint16_t Date, std::uint16_t Time);

// Style 1 "dd.mm.yyyy hh:mm", style 2 "yyyy.mm.dd hh:mm"; seconds are not shown. Date 0 gives "".
std::u16string FormatDosDateTime(std::uint16_t Date, std::uint16_t Time, int Style = 1);
std::u16string FormatDosDate(std::uint16_t Date, int Style = 1);
// "YYYY-MM-DDTHH:MM:SS" as stored, "" when the date is 0 or invalid (for recovery-cli's JSON).
std::string IsoDosDateTime(std::uint16_t Date, std::uint16_t Time);

} // namespace recovery
