/*
 * Formats a wall time through the C library's local time, whose zone ReadTimeZone reloads.
 */
#include "EventClock.h"

#include <cstdio>
#include <ctime>

std::string FormatLocalTime(std::chrono::system_clock::time_point when, bool micro) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    // floor, not a cast, keeps the fraction from going negative before 1970: -0.25 s becomes
    // second -1 plus 750000 microseconds, where a cast would give second 0 and -250000.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = duration_cast<microseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0) {
        return "?";
    }
#else
    if (localtime_r(&seconds, &local) == nullptr) {
        return "?";
    }
#endif
    char text[48];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (micro && n > 0) {
        std::snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(fraction));
    }
    return text;
}

void ReadTimeZone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}
