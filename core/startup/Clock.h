// The clock port: a 64-bit monotonic tick count for intervals and the local wall-clock time for log
// lines. Tests install a fixed clock.
#pragma once

#include <cstdint>

namespace recovery {

struct TLocalTime {
    int Year = 1980, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::int64_t TickMs() = 0;
    virtual TLocalTime Now() = 0;
};

// The system clock (steady clock for ticks, local time for the wall clock).
IClock& SystemClock();

} // namespace recovery
