/*
 * Holds the program's current clock in an atomic pointer that starts at a static system clock.
 * Clock() and TickCount64() read that pointer, TScopedClock swaps another clock in and restores
 * the previous one, and TManualClock guards its two readings with a mutex.
 */
#include "clock.h"

using namespace std::chrono;

namespace {

const TSystemClock SystemClock;
std::atomic<const TClock*> CurrentClock{&SystemClock};

}  // namespace

steady_clock::time_point TSystemClock::Monotonic() const {
    return steady_clock::now();
}

TDateTime TSystemClock::Now() const {
    return LocalFromSystem(system_clock::now());
}

// The monotonic reading starts at the real steady time rather than at zero.
TManualClock::TManualClock(TDateTime now) : FMonotonic(steady_clock::now()), FNow(now) {}

steady_clock::time_point TManualClock::Monotonic() const {
    std::lock_guard lock(FLock);
    return FMonotonic;
}

TDateTime TManualClock::Now() const {
    std::lock_guard lock(FLock);
    return FNow;
}

void TManualClock::Advance(milliseconds step) {
    std::lock_guard lock(FLock);
    FMonotonic += step;
    FNow += step;
}

void TManualClock::SetNow(TDateTime now) {
    std::lock_guard lock(FLock);
    // Going back, for example from 10:00 to 09:00, leaves the monotonic reading unchanged, so
    // intervals never turn negative.
    if (now > FNow) {
        FMonotonic += now - FNow;
    }
    FNow = now;
}

const TClock& Clock() {
    return *CurrentClock.load();
}

std::uint64_t TickCount64() {
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(Clock().Monotonic().time_since_epoch()).count());
}

TScopedClock::TScopedClock(const TClock& clock) : FPrevious(CurrentClock.exchange(&clock)) {}

TScopedClock::~TScopedClock() {
    CurrentClock.store(FPrevious);
}
