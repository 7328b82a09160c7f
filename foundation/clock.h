#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "date_time.h"

// The one clock of the program: monotonic time for intervals and time-outs, local wall time
// for logs, schedules and dates. Everything that depends on time reads it through Clock(), so
// that tests can put a TManualClock in its place.
class TClock {
  public:
    virtual ~TClock() = default;
    virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
    virtual TDateTime Now() const = 0;
};

class TSystemClock final : public TClock {
  public:
    std::chrono::steady_clock::time_point Monotonic() const override;
    TDateTime Now() const override;
};

// A clock that moves only when told to; both readings advance together.
class TManualClock final : public TClock {
  public:
    explicit TManualClock(TDateTime now);
    std::chrono::steady_clock::time_point Monotonic() const override;
    TDateTime Now() const override;
    void Advance(std::chrono::milliseconds step);
    // Sets the wall time; the monotonic reading moves on by the same amount when it goes
    // forward and stays put when it goes back, as a real clock change would.
    void SetNow(TDateTime now);

  private:
    mutable std::mutex FLock;
    std::chrono::steady_clock::time_point FMonotonic;
    TDateTime FNow;
};

const TClock& Clock();

// Milliseconds of the monotonic clock: the program's 64-bit tick count.
std::uint64_t TickCount64();

// Puts another clock in place of the program's clock for the life of this object.
class TScopedClock {
  public:
    explicit TScopedClock(const TClock& clock);
    ~TScopedClock();
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

  private:
    const TClock* FPrevious;
};
