/*
 * Tests TDateTime encoding and decoding, the ISO weekday, and the local/system time round trip. It
 * also covers the day count since 1899-12-30 in both directions and on the wire, and the
 * replaceable program clock.
 */
#include "date_time.h"
#include "clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "byte_order.h"

using namespace std::chrono;

namespace {

// Dereferences without a check, so it may only be given valid parts.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return *TryEncodeDateTime({y, m, d, h, n, s, ms});
}

TEST(DateTimeTest, EncodesAndDecodes) {
    const TDateTimeParts parts = DecodeDateTime(At(2026, 12, 12, 14, 30, 5, 123));
    EXPECT_EQ(parts.Year, 2026);
    EXPECT_EQ(parts.Month, 12);
    EXPECT_EQ(parts.Day, 12);
    EXPECT_EQ(parts.Hour, 14);
    EXPECT_EQ(parts.Minute, 30);
    EXPECT_EQ(parts.Second, 5);
    EXPECT_EQ(parts.Millisecond, 123);
    // 2026 is no leap year, so 29 February fails there but passes for 2024. Month 13 and hour 24
    // are out of range.
    EXPECT_FALSE(TryEncodeDateTime({2026, 2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(TryEncodeDateTime({2026, 13, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(TryEncodeDateTime({2026, 1, 1, 24, 0, 0, 0}));
    EXPECT_TRUE(TryEncodeDateTime({2024, 2, 29, 23, 59, 59, 999}));
}

TEST(DateTimeTest, IsoWeekday) {
    EXPECT_EQ(IsoDayOfWeek(At(2026, 12, 14)), 1);  // a Monday
    EXPECT_EQ(IsoDayOfWeek(At(2026, 12, 13, 23, 59)), 7);
}

TEST(DateTimeTest, LocalAndSystemTimeRoundTrip) {
    const TDateTime moment = At(2026, 7, 1, 12, 0, 0, 250);
    EXPECT_EQ(LocalFromSystem(SystemFromLocal(moment)), moment);
}

TEST(DateTimeTest, DaysSinceTheDateZeroBothWays) {
    struct TCase {
        TDateTime Moment;
        double Days;
    };
    // The time is a fraction of 86400 seconds: 13:45:10 is 49510 s. Before day zero the fraction
    // counts away from zero. 1899-12-29 is day -1 and 06:00 is a quarter day, giving -1.25, not
    // -0.75.
    const TCase cases[] = {
        {At(1899, 12, 30), 0.0},
        {At(2000, 1, 1), 36526.0},
        {At(2019, 4, 8, 13, 45, 10), 43563 + 49510.0 / 86400},
        {At(2019, 4, 8, 13, 45, 10, 7), 43563 + 49510.007 / 86400},
        {At(1899, 12, 29, 6), -1.25},
        {At(9999, 12, 31, 23, 59, 59, 999), 2958465 + 86399.999 / 86400},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Days);
        EXPECT_DOUBLE_EQ(DateTimeToDays(c.Moment), c.Days);
        EXPECT_EQ(DaysToDateTime(c.Days), c.Moment);
    }
    EXPECT_EQ(PackageDateZero, At(1899, 12, 30));
}

TEST(DateTimeTest, DaysOnTheWireAreLittleEndianIeeeDoubles) {
    std::string bytes;
    AppendDoubleLE(bytes, DateTimeToDays(At(2000, 1, 1)));
    // The double's eight bytes go least significant first, and reading them back gives the same
    // value.
    EXPECT_EQ(bytes, std::string("\x00\x00\x00\x00\xC0\xD5\xE1\x40", 8));
    EXPECT_EQ(ReadDoubleLE(bytes, 0), 36526.0);
}

TEST(DateTimeTest, DaysThatNameNoMomentGiveNothing) {
    // Less than half a millisecond before midnight rounds to the next day, forward and backward.
    EXPECT_EQ(DaysToDateTime(1 - 0.4 / 86'400'000), At(1899, 12, 31));
    EXPECT_EQ(DaysToDateTime(-2 + 0.4 / 86'400'000), At(1899, 12, 28));
    // Non-finite or huge values, and days outside what TDateTime can hold, give nothing. 2958466
    // is the day after 9999-12-31, whose number 2958465 appears above.
    for (const double days :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300,
          2958466.0, -693594.0}) {
        EXPECT_FALSE(DaysToDateTime(days)) << days;
    }
}

TEST(ClockTest, ManualClockReplacesTheProgramClock) {
    // The clock starts 100 ms before the new year, so advancing 200 ms moves Now() into 2027.
    TManualClock manual(At(2026, 12, 31, 23, 59, 59, 900));
    {
        TScopedClock scoped(manual);
        const std::uint64_t before = TickCount64();
        manual.Advance(milliseconds(200));
        EXPECT_EQ(TickCount64() - before, 200u);
        EXPECT_EQ(DecodeDateTime(Clock().Now()).Year, 2027);
        manual.SetNow(At(2026, 1, 1));
        EXPECT_EQ(TickCount64() - before, 200u);  // going back never turns the tick back
    }
    // Once scoped is gone, Clock() no longer returns the manual clock.
    EXPECT_NE(&Clock(), &manual);
}

}  // namespace
