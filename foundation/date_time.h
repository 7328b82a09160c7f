#pragma once

#include <chrono>
#include <optional>

// Local wall time with millisecond resolution: the date-time type of the whole program.
using TDateTime = std::chrono::local_time<std::chrono::milliseconds>;

struct TDateTimeParts {
    int Year = 0;
    int Month = 0;  // 1..12
    int Day = 0;    // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

TDateTimeParts DecodeDateTime(TDateTime moment);
// Empty when the parts name no valid moment (month 13, 24:00, 30 February, ...).
std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& parts);
// ISO weekday of the moment: 1 for Monday to 7 for Sunday.
int IsoDayOfWeek(TDateTime moment);

// Conversions between the system clock and local wall time, through the system's time zone.
TDateTime LocalFromSystem(std::chrono::system_clock::time_point moment);
std::chrono::system_clock::time_point SystemFromLocal(TDateTime moment);
