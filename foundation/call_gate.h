#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets calls through until it is closed; closing refuses every later call and waits, for a
// limited time, for the calls already through. A pass is re-entrant on one thread, but a thread
// that closes the gate from inside a pass waits for itself until the limit.
class TCallGate {
  public:
    class TPass {
      public:
        explicit TPass(TCallGate& gate);
        ~TPass();
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;

        // False when the gate was closed: the call must not go on.
        explicit operator bool() const { return FGate != nullptr; }

      private:
        TCallGate* FGate;
    };

    TCallGate() = default;
    TCallGate(const TCallGate&) = delete;
    TCallGate& operator=(const TCallGate&) = delete;

    // True when no call was left inside at the end of the wait.
    bool Close(std::chrono::milliseconds limit);

  private:
    bool Enter();
    void Leave();

    std::mutex FLock;
    std::condition_variable FEmptied;
    int FInside = 0;
    bool FClosed = false;
};
