/*
 * Reads and writes the two-digit schedule texts "hhnn" and "yymmdd" and tests a moment against a
 * time window, a date window and a day mask. Numbers are parsed with TryStrToInt and checked with
 * TryEncodeDateTime, so only a real time of day or calendar date is accepted. Normalising writes
 * the value back as zero-padded pairs, which is what lets the range tests compare plain strings.
 */
#include "date_utils.h"

#include <optional>
#include <stdexcept>

#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

// Characters from..from+count of text, as far as it reaches.
std::string_view Characters(std::string_view text, std::size_t from, std::size_t count) {
    // A start past the end gives an empty view instead of letting substr throw std::out_of_range.
    // A count running past the end is cut short by substr.
    return from < text.size() ? text.substr(from, count) : std::string_view();
}

// Empty when TryStrToInt rejects the text.
std::optional<std::int32_t> Number(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        return std::nullopt;
    return value;
}

// 0 to 99 as two digits.
std::string TwoDigits(int value) {
    // Example: 7 gives "07". Values outside 0 to 99 would give characters other than digits.
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Only the first six characters are read. Example: "240229" gives year 24, so 2024, and 29
// February 2024 is valid. "990101" gives 1 January 1999.
std::optional<TDateTime> TryDecodeYYMMDD(std::string_view text) {
    const auto year = Number(Characters(text, 0, 2));
    const auto month = Number(Characters(text, 2, 2));
    const auto day = Number(Characters(text, 4, 2));
    if (!year || !month || !day || *year < 0 || *year > 99)
        return std::nullopt;
    const int fullYear = *year < 50 ? 2000 + *year : 1900 + *year;
    return TryEncodeDateTime({fullYear, *month, *day, 0, 0, 0, 0});
}

}  // namespace

std::string TimeToHHNN(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    return TwoDigits(parts.Hour) + TwoDigits(parts.Minute);
}

std::string DateToYYMMDD(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    // The double modulo keeps the year in 0 to 99 even for years before 1: 2024 gives 24, -1 gives
    // 99.
    return TwoDigits((parts.Year % 100 + 100) % 100) + TwoDigits(parts.Month) +
           TwoDigits(parts.Day);
}

std::string NormalizeHHNN(std::string_view text, std::string_view defaultValue) {
    // The untrimmed text is at least as long as the trimmed one, so the two substr calls below
    // stay inside it.
    if (Trim(text).size() < 4)
        return std::string(defaultValue);
    const auto hours = Number(text.substr(0, 2));
    const auto minutes = Number(text.substr(2, 2));
    // Validated as a time on an arbitrary date: "0930" passes, while "2400" and "1260" fall back
    // to defaultValue.
    if (!hours || !minutes || !TryEncodeDateTime({2000, 1, 1, *hours, *minutes, 0, 0})) {
        return std::string(defaultValue);
    }
    return TwoDigits(*hours) + TwoDigits(*minutes);
}

std::string NormalizeYYMMDD(std::string_view text, std::string_view defaultValue) {
    if (Trim(text).empty())
        return std::string(defaultValue);
    const auto date = TryDecodeYYMMDD(text);
    // Rewriting through DateToYYMMDD zero-pads the result again.
    return date ? DateToYYMMDD(*date) : std::string(defaultValue);
}

TDateTime YYMMDDToDate(std::string_view text) {
    if (const auto date = TryDecodeYYMMDD(text))
        return *date;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date");
}

// Example: from "2200" to "0600" wraps midnight. At 23:30, "2330" >= "2200" is in the window. At
// 12:00 the moment is out.
bool IsTimeInRange(std::string_view from, std::string_view to, TDateTime moment) {
    if (SameText(from, to))
        return true;
    const std::string time = TimeToHHNN(moment);
    // "9999" as the default end sorts above every real "hhnn". If only the start is invalid, the
    // window starts at "0000". If both bounds are invalid, the window is "0000".."9999", the whole
    // day.
    const std::string start = NormalizeHHNN(from, "0000");
    const std::string end = NormalizeHHNN(to, "9999");
    if (start < end)
        return start <= time && time <= end;
    // Bounds that normalise to the same text also land here, and then every time matches.
    return time >= start || time <= end;
}

bool IsDateInRange(std::string_view from, std::string_view to, TDateTime moment) {
    const std::string date = DateToYYMMDD(moment);
    // "000000" and "999999" sort below and above every real "yymmdd", leaving that side open.
    return NormalizeYYMMDD(from, "000000") <= date && date <= NormalizeYYMMDD(to, "999999");
}

std::int32_t DayOfWeekBit(TDateTime moment) {
    // Example: Wednesday is ISO day 3, which gives 1 << 2 = 4.
    return 1 << (IsoDayOfWeek(moment) - 1);
}

bool IsDayInMask(std::int32_t dayMask, TDateTime moment) {
    // Example: mask 31 (Monday to Friday) against a Saturday, bit 32, gives false.
    return (dayMask & DayOfWeekBit(moment)) != 0;
}

bool IsDateInSchedule(std::string_view from, std::string_view to, std::int32_t dayMask,
                      TDateTime moment) {
    return IsDateInRange(from, to, moment) && IsDayInMask(dayMask, moment);
}
