#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// The hand-over of work to the GUI thread. Other threads touch GUI-owned objects only through
// RunOnGuiThread and PostToGuiThread; calls run on the GUI thread in the order they were made.

// Runs tasks on the GUI thread. The program's dispatcher queues them to the Qt application
// object; tests put their own in its place.
class TGuiDispatcher {
  public:
    virtual ~TGuiDispatcher() = default;
    virtual bool IsGuiThread() const = 0;
    // Queues task behind the tasks queued before it; false when it cannot be queued.
    virtual bool Post(std::function<void()> task) = 0;
};

// Runs fn on the GUI thread and waits until it has run; rethrows fn's exception. Called on the
// GUI thread, fn runs at once. Returns false, without fn having run or ever running later,
// once shutdown has begun, when the call cannot be queued, when timeLimit passes or stop is
// requested before the GUI thread takes the call. Once fn has started the caller waits for it
// to finish whatever the limit, since fn may use the caller's own variables.
bool RunOnGuiThread(std::function<void()> fn,
                    std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                    std::stop_token stop = {});

// Whether the calling thread is the GUI thread of the dispatcher in place.
bool IsGuiThread();

// Queues fn to the GUI thread without waiting. An exception out of fn is logged under
// "Errors_". Calls made or still queued once shutdown has begun are dropped.
void PostToGuiThread(std::function<void()> fn);

// The program-wide switch that main sets when it starts to tear the program down: from then
// on no call reaches the GUI thread, and callers waiting for one are released.
void BeginShutdown();
bool ShutdownBegun();

// Puts another dispatcher in place of the program's for the life of this object, with a
// shutdown switch of its own, so that a test may begin shutdown.
class TScopedGuiDispatcher {
  public:
    explicit TScopedGuiDispatcher(TGuiDispatcher& dispatcher);
    ~TScopedGuiDispatcher();
    TScopedGuiDispatcher(const TScopedGuiDispatcher&) = delete;
    TScopedGuiDispatcher& operator=(const TScopedGuiDispatcher&) = delete;

  private:
    TGuiDispatcher* FPreviousDispatcher;
    bool FPreviousShutdown;
};

// A dispatcher whose GUI thread is the thread that created it and runs its tasks only when
// that thread pumps it.
class TPumpedGuiDispatcher final : public TGuiDispatcher {
  public:
    TPumpedGuiDispatcher();
    bool IsGuiThread() const override;
    bool Post(std::function<void()> task) override;

    // Runs the tasks queued so far, in order; returns how many ran.
    std::size_t Pump();
    // Waits until at least count tasks are queued; false when timeLimit passes first.
    bool WaitForTasks(std::size_t count, std::chrono::milliseconds timeLimit);
    std::size_t Queued() const;

  private:
    const std::thread::id FGuiThread;
    mutable std::mutex FLock;
    std::condition_variable FQueuedChanged;
    std::deque<std::function<void()>> FTasks;
};
