/*
 * Converts TDateTime, a local wall-clock moment in milliseconds, to and from its calendar parts, a
 * day number counted from PackageDateZero, and system-clock time points. Calendar arithmetic uses
 * the std::chrono civil calendar. Only LocalFromSystem and SystemFromLocal consult the system time
 * zone, through localtime_r and mktime.
 */
#include "date_time.h"

#include <cmath>
#include <ctime>

using namespace std::chrono;

TDateTimeParts DecodeDateTime(TDateTime moment) {
    // floor rather than a cast, so a moment before the clock's epoch still splits into its own day
    // and a non-negative time of day.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    TDateTimeParts parts;
    parts.Year = static_cast<int>(date.year());
    parts.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    parts.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    parts.Hour = static_cast<int>(time.hours().count());
    parts.Minute = static_cast<int>(time.minutes().count());
    parts.Second = static_cast<int>(time.seconds().count());
    parts.Millisecond = static_cast<int>(time.subseconds().count());
    return parts;
}

std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& parts) {
    // The date is built before the checks. The sign checks come first because a negative month or
    // day cast to unsigned no longer reads as negative. date.ok() then rejects month 13 or 30
    // February.
    const year_month_day date{year{parts.Year}, month{static_cast<unsigned>(parts.Month)},
                              day{static_cast<unsigned>(parts.Day)}};
    if (parts.Month < 1 || parts.Day < 1 || !date.ok()) {
        return std::nullopt;
    }
    if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 ||
        parts.Second < 0 || parts.Second > 59 || parts.Millisecond < 0 || parts.Millisecond > 999) {
        return std::nullopt;
    }
    // Example: {2024, 2, 29, 13, 5, 0, 0} is a leap day and gives 29 February 2024, 13:05.
    return local_days{date} + hours{parts.Hour} + minutes{parts.Minute} + seconds{parts.Second} +
           milliseconds{parts.Millisecond};
}

// Example: a Wednesday gives 3.
int IsoDayOfWeek(TDateTime moment) {
    return static_cast<int>(weekday{floor<days>(moment)}.iso_encoding());
}

namespace {

constexpr std::int64_t MillisecondsPerDay = 86'400'000;
// 0001-01-01 and the day after 9999-12-31, as day numbers.
constexpr double FirstDay = -693'593;
constexpr double EndDay = 2'958'466;

}  // namespace

// Example: 28 December 1899, 18:00 gives day number -2 and fraction 0.75, so -2.75. 31 December
// 1899, 12:00 gives 1.5.
double DateTimeToDays(TDateTime moment) {
    const auto day = floor<days>(moment);
    const double dayNumber = static_cast<double>((day - floor<days>(PackageDateZero)).count());
    const double fraction =
        static_cast<double>((moment - day).count()) / static_cast<double>(MillisecondsPerDay);
    return dayNumber < 0 ? dayNumber - fraction : dayNumber + fraction;
}

// The range check on the raw number comes first, so that the conversion to int64 is defined for
// every finite input.
std::optional<TDateTime> DaysToDateTime(double days) {
    if (!std::isfinite(days) || days <= FirstDay - 1 || days >= EndDay)
        return std::nullopt;
    // trunc splits off whole days toward zero. fabs then turns the remainder into a time of day on
    // either side of day 0, the mirror of DateTimeToDays. Example: -1.25 gives day -1 and
    // 21,600,000 ms.
    const double whole = std::trunc(days);
    auto dayNumber = static_cast<std::int64_t>(whole);
    std::int64_t ms = std::llround(std::fabs(days - whole) * MillisecondsPerDay);
    // Rounding can reach a full day: 2.9999999999 gives 86,400,000 ms, which becomes day 3 at
    // 00:00.
    if (ms == MillisecondsPerDay) {
        ms = 0;
        dayNumber += days < 0 ? -1 : 1;
    }
    // Checked again because the carry can push a number just below EndDay onto EndDay.
    if (dayNumber < FirstDay || dayNumber >= EndDay)
        return std::nullopt;
    // std::chrono::days is spelled out because the parameter named days hides the type.
    return PackageDateZero + std::chrono::days{dayNumber} + milliseconds{ms};
}

TDateTime LocalFromSystem(system_clock::time_point moment) {
    // floor keeps the millisecond remainder non-negative for moments before 1970.
    const auto whole = floor<seconds>(moment);
    const std::time_t t = system_clock::to_time_t(whole);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(moment - whole);
    const year_month_day date{year{local.tm_year + 1900},
                              month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    return local_days{date} + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} +
           ms;
}

// The milliseconds are added after mktime, since struct tm holds only whole seconds.
system_clock::time_point SystemFromLocal(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    std::tm local{};
    local.tm_year = parts.Year - 1900;
    local.tm_mon = parts.Month - 1;
    local.tm_mday = parts.Day;
    local.tm_hour = parts.Hour;
    local.tm_min = parts.Minute;
    local.tm_sec = parts.Second;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local)) + milliseconds{parts.Millisecond};
}
