/*
 * Formats a system clock time as local date and time, with six fraction digits on request.
 */
#include "EventClock.h"

#include <cstdio>
#include <ctime>

std::string FormatLocalTime(std::chrono::system_clock::time_point when, bool micro) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    // Rounds down, not toward zero, so the fraction stays within 0 to 999999 before 1970 too:
    // -0.25 s gives second -1 and 750000.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = duration_cast<microseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return "?";
    }
    char text[48];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (micro && n > 0) {
        std::snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(fraction));
    }
    return text;
}

// localtime_r need not read TZ itself, so this comes before the first formatting.
void ReadTimeZone() {
    tzset();
}
