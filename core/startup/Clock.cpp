#include "core/startup/Clock.h"

#include <chrono>
#include <ctime>

namespace recovery {

namespace {

class TSystemClock final : public IClock {
public:
    std::int64_t TickMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    TLocalTime Now() override {
        using namespace std::chrono;
        const auto now = system_clock::now();
        const std::time_t seconds = system_clock::to_time_t(now);
        std::tm parts{};
#ifdef _WIN32
        localtime_s(&parts, &seconds);
#else
        localtime_r(&seconds, &parts);
#endif
        TLocalTime result;
        result.Year = parts.tm_year + 1900;
        result.Month = parts.tm_mon + 1;
        result.Day = parts.tm_mday;
        result.Hour = parts.tm_hour;
        result.Minute = parts.tm_min;
        result.Second = parts.tm_sec;
        result.Millisecond =
            static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
        return result;
    }
};

} // namespace

IClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

} // namespace recovery
