#include "date_time.h"
#include "clock.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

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

TEST(ClockTest, ManualClockReplacesTheProgramClock) {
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
    EXPECT_NE(&Clock(), &manual);
}

}  // namespace
