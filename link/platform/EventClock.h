#pragma once
// The clocks a listener keeps account with: wall time for the dates people
// read (a report line's date, a log line's timestamp) and steady time for
// durations, which a change of the system clock must not bend. Tests replace
// either, so nothing that counts time needs a sleep.

#include <chrono>
#include <functional>
#include <string>

struct EventClock {
    std::function<std::chrono::system_clock::time_point()> wall;   // empty: the system clock
    std::function<std::chrono::steady_clock::time_point()> steady; // empty: steady time

    std::chrono::system_clock::time_point Wall() const {
        return wall ? wall() : std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point Steady() const {
        return steady ? steady() : std::chrono::steady_clock::now();
    }
};

// "2026-12-15 15:31:18" in local time, with ".123456" after it when micro is
// set. A spreadsheet reads the form without the fraction as a date and time.
std::string FormatLocalTime(std::chrono::system_clock::time_point when, bool micro);

// Reads the time zone afresh (TZ, /etc/localtime), so that a program started
// in one zone, or a test that sets TZ, dates its lines in the zone in force.
void ReadTimeZone();
