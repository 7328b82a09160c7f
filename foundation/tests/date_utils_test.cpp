/*
 * Tests the YYMMDD and HHNN text helpers and the schedule checks built on them. They cover
 * formatting, normalising with a fallback, converting with a century rule, time and date windows,
 * and day-of-week masks. The table tests name each row with SCOPED_TRACE so that a failing input
 * can be seen.
 */
#include "date_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return *TryEncodeDateTime({y, m, d, h, n, s, 0});
}

TEST(DateUtilsTest, FormatsTimeAndDate) {
    // Seconds are dropped, not rounded: 07:05:59 gives "0705".
    EXPECT_EQ(TimeToHHNN(At(2026, 12, 12, 7, 5, 59)), "0705");
    EXPECT_EQ(TimeToHHNN(At(2026, 12, 12, 23, 59)), "2359");
    EXPECT_EQ(DateToYYMMDD(At(2026, 12, 12)), "261212");
    EXPECT_EQ(DateToYYMMDD(At(2009, 1, 2)), "090102");
    // Only the last two digits of the year are kept: 1999 gives "99".
    EXPECT_EQ(DateToYYMMDD(At(1999, 6, 30)), "990630");
}

TEST(DateUtilsTest, NormalizeHHNN) {
    // Four digits that form a valid time are kept. Characters past the first four are dropped, so
    // "09300" gives "0930". A short, empty or out-of-range text such as "2400" or "2460" gives the
    // fallback.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"0930", "0930"},
        {"2359", "2359"},
        {"0000", "0000"},
        {"0930 ", "0930"},
        {"09300", "0930"},
        {"930", "dflt"},
        {" 930", "dflt"},
        {"", "dflt"},
        {"2460", "dflt"},
        {"2400", "dflt"},
        {"ab12", "dflt"},
        // Length is checked on the trimmed text, digits read from the text as given.
        {" 9300", "0930"},
        {"  0930", "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(NormalizeHHNN(c.text, "dflt"), c.expected);
    }
}

TEST(DateUtilsTest, NormalizeYYMMDD) {
    // The date must exist: 240229 is a leap day, while 250229 and 260230 are not. Four digits,
    // blanks or letters give the fallback.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"261212", "261212"}, {"240229", "240229"}, {"491231", "491231"}, {"500101", "500101"},
        {"", "dflt"},         {"   ", "dflt"},      {"261312", "dflt"},   {"260230", "dflt"},
        {"250229", "dflt"},   {"abcdef", "dflt"},   {"2612", "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(NormalizeYYMMDD(c.text, "dflt"), c.expected);
    }
}

TEST(DateUtilsTest, YYMMDDToDateAppliesTheCenturyRule) {
    // Years 00 to 49 fall in the 2000s and 50 to 99 in the 1900s, so 491231 is 2049 and 500101 is
    // 1950. Invalid texts throw std::invalid_argument rather than returning a fallback.
    EXPECT_EQ(YYMMDDToDate("491231"), At(2049, 12, 31));
    EXPECT_EQ(YYMMDDToDate("500101"), At(1950, 1, 1));
    EXPECT_EQ(YYMMDDToDate("000229"), At(2000, 2, 29));
    EXPECT_EQ(YYMMDDToDate("991231"), At(1999, 12, 31));
    for (const char* bad : {"", "261332", "xx0101", "250229", "-10101"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(YYMMDDToDate(bad), std::invalid_argument);
    }
}

TEST(DateUtilsTest, IsTimeInRange) {
    // A start later than the end wraps midnight. A missing or invalid start acts as the start of
    // the day, and a missing or invalid end as its end, as the rows with "", "2460" and "930"
    // show. Both ends are inclusive to the minute.
    const struct {
        const char* from;
        const char* to;
        int hour;
        int minute;
        bool expected;
    } cases[] = {
        // A window across midnight.
        {"2200", "0600", 23, 30, true},
        {"2200", "0600", 6, 0, true},
        {"2200", "0600", 6, 1, false},
        {"2200", "0600", 22, 0, true},
        {"2200", "0600", 21, 59, false},
        {"2200", "0600", 0, 0, true},
        // A window within the day, both ends included.
        {"0800", "1700", 8, 0, true},
        {"0800", "1700", 17, 0, true},
        {"0800", "1700", 17, 1, false},
        {"0800", "1700", 7, 59, false},
        // Equal bounds, compared without regard to case, mean the whole day.
        {"0800", "0800", 3, 0, true},
        {"", "", 12, 0, true},
        {"ab", "AB", 12, 0, true},
        // Missing or invalid bounds.
        {"", "0600", 5, 59, true},
        {"", "0600", 6, 1, false},
        {"2200", "", 23, 59, true},
        {"2200", "", 21, 0, false},
        {"2460", "0600", 5, 0, true},
        {"2460", "0600", 7, 0, false},
        {"0800", "930", 23, 59, true},
        {"0800", "930", 7, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to + " at " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        EXPECT_EQ(IsTimeInRange(c.from, c.to, At(2026, 12, 12, c.hour, c.minute)), c.expected);
    }
    // Only the minute counts: 06:00:59 is still inside a window that ends at 0600.
    EXPECT_TRUE(IsTimeInRange("2200", "0600", At(2026, 12, 12, 6, 0, 59)));
}

TEST(DateUtilsTest, IsDateInRangeComparesTexts) {
    // Bounds and the date are compared as YYMMDD texts, so 1999's "990601" falls after "261231".
    // An empty bound is open, and equal bounds, even invalid ones, accept every date.
    const struct {
        const char* from;
        const char* to;
        TDateTime date;
        bool expected;
    } cases[] = {
        {"", "261231", At(2026, 12, 31), true},
        {"", "261231", At(2027, 1, 1), false},
        {"", "261231", At(1999, 6, 1), false},  // "990601" sorts after "261231"
        {"270101", "", At(2026, 12, 31), false},
        {"270101", "", At(2027, 1, 1), true},
        {"261201", "261215", At(2026, 12, 12), true},
        {"bad", "bad", At(2031, 5, 5), true},
        {"", "", At(1999, 1, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to + " on " + DateToYYMMDD(c.date));
        EXPECT_EQ(IsDateInRange(c.from, c.to, c.date), c.expected);
    }
}

TEST(DateUtilsTest, DayMasksOnKnownDates) {
    // Bits run from Monday 1 to Sunday 64, so 96 is Saturday and Sunday and 127 is every day.
    // Friday at 23:59 still counts as Friday.
    const TDateTime friday = At(2026, 12, 11, 23, 59);
    const TDateTime saturday = At(2026, 12, 12);
    const TDateTime sunday = At(2026, 12, 13, 12, 0);
    const TDateTime monday = At(2026, 12, 14);
    EXPECT_EQ(DayOfWeekBit(monday), 1);
    EXPECT_EQ(DayOfWeekBit(friday), 16);
    EXPECT_EQ(DayOfWeekBit(saturday), 32);
    EXPECT_EQ(DayOfWeekBit(sunday), 64);

    EXPECT_TRUE(IsDayInMask(96, saturday));
    EXPECT_TRUE(IsDayInMask(96, sunday));
    EXPECT_FALSE(IsDayInMask(96, friday));
    EXPECT_FALSE(IsDayInMask(0, monday));
    EXPECT_TRUE(IsDayInMask(127, monday));
}

TEST(DateUtilsTest, IsDateInScheduleNeedsBothWindowAndDay) {
    // The date window and the day mask must both match. Mask 31 covers Monday to Friday only, and
    // the 2027 window refuses a 2026 date even with every day allowed.
    const TDateTime saturday = At(2026, 12, 12);
    EXPECT_TRUE(IsDateInSchedule("261201", "261231", 96, saturday));
    EXPECT_FALSE(IsDateInSchedule("261201", "261231", 31, saturday));
    EXPECT_FALSE(IsDateInSchedule("270101", "271231", 127, saturday));
}

}  // namespace
