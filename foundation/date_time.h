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

// The date 0 of the settings and of the status record: 30 December 1899, 00:00.
inline constexpr TDateTime PackageDateZero{
    std::chrono::local_days{std::chrono::year(1899) / std::chrono::December / 30}};

// The moment as days since PackageDateZero, the fraction the time of day. Before that day the
// whole days count back and the time of day still counts forward (-1.25 is 29 December 1899,
// 06:00), the form that peers reading such numbers expect.
double DateTimeToDays(TDateTime moment);
// The inverse, to the nearest millisecond; empty for a number that names no moment of the
// years 1 to 9999 (infinities and NaN among them).
std::optional<TDateTime> DaysToDateTime(double days);

// Conversions between the system clock and local wall time, through the system's time zone.
TDateTime LocalFromSystem(std::chrono::system_clock::time_point moment);
std::chrono::system_clock::time_point SystemFromLocal(TDateTime moment);
