#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "date_time.h"

// Schedule texts: times of day as "hhnn" (24-hour clock) and dates as "yymmdd", where the years
// 00 to 49 mean 2000 to 2049 and 50 to 99 mean 1950 to 1999. Normalised texts compare as
// plain texts. Day masks have bit n set for ISO weekday n + 1 (1 Monday ... 64 Sunday).

std::string TimeToHHNN(TDateTime moment);
std::string DateToYYMMDD(TDateTime moment);

// When the trimmed text has at least 4 characters, the hours and minutes read from characters
// 1-2 and 3-4 of the text as given (not trimmed), written again as "hhnn"; otherwise, or when
// they name no time of day, defaultValue.
std::string NormalizeHHNN(std::string_view text, std::string_view defaultValue);

// The date of characters 1-6 written again as "yymmdd"; defaultValue when the text is blank or
// names no date.
std::string NormalizeYYMMDD(std::string_view text, std::string_view defaultValue);

// Midnight of the date the text names; throws std::invalid_argument when it names none.
TDateTime YYMMDDToDate(std::string_view text);

// Whether the moment's minute lies in the window from..to, both ends included. Bounds that are
// equal without regard to case (two empty ones too) mean the whole day. A window whose start is
// not before its end wraps midnight. A missing or invalid start means 0000, a missing or
// invalid end runs to the end of the day.
bool IsTimeInRange(std::string_view from, std::string_view to, TDateTime moment);

// Whether the moment's "yymmdd" lies between the normalised bounds, compared as texts (so 1999
// sorts after the 2000s). A missing bound leaves that side open.
bool IsDateInRange(std::string_view from, std::string_view to, TDateTime moment);

std::int32_t DayOfWeekBit(TDateTime moment);
bool IsDayInMask(std::int32_t dayMask, TDateTime moment);
// The date window first; the day mask only for a date inside it.
bool IsDateInSchedule(std::string_view from, std::string_view to, std::int32_t dayMask,
                      TDateTime moment);
