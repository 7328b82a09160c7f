/*
 * Hands work to the GUI thread through a replaceable dispatcher: RunOnGuiThread wraps the function
 * in a shared TGuiCall, posts a task that runs it and blocks on one condition variable until the
 * call settles, while PostToGuiThread posts without waiting. One mutex guards every call's state,
 * the current dispatcher and the shutdown flag, so BeginShutdown releases all waiters with a
 * single notification. TScopedGuiDispatcher swaps the dispatcher and flag for a test, and
 * TPumpedGuiDispatcher holds tasks until the thread that created it pumps them.
 */
#include "gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "log_file.h"

namespace {

class TQtGuiDispatcher final : public TGuiDispatcher {
  public:
    bool IsGuiThread() const override {
        const QCoreApplication* app = QCoreApplication::instance();
        return app != nullptr && QThread::currentThread() == app->thread();
    }

    bool Post(std::function<void()> task) override {
        QCoreApplication* app = QCoreApplication::instance();
        return app != nullptr &&
               QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    }
};

// The program's dispatcher, in place whenever no TScopedGuiDispatcher has replaced it.
TQtGuiDispatcher QtDispatcher;

// A call only ever moves forward: Pending to Running to Done, or Pending to Cancelled. The
// caller cancels a call it stops waiting for before it has started, so that it never starts.
enum class TCallState { Pending, Running, Done, Cancelled };

struct TGuiCall {
    std::function<void()> Fn;
    TCallState State = TCallState::Pending;
    std::exception_ptr Error;
};

// Guards the state of every call, the current dispatcher and the shutdown switch; one lock
// for all of them lets shutdown release every waiter with one notification.
std::mutex CallLock;
std::condition_variable_any CallChanged;
TGuiDispatcher* CurrentDispatcher = &QtDispatcher;
bool ShutdownFlag = false;

// The dispatcher to hand a new call to, or none once shutdown has begun.
TGuiDispatcher* OpenDispatcher() {
    std::lock_guard lock(CallLock);
    return ShutdownFlag ? nullptr : CurrentDispatcher;
}

// Runs on the GUI thread.
void RunQueuedCall(TGuiCall& call) {
    bool run;
    {
        std::lock_guard lock(CallLock);
        // A call that its waiter has already cancelled is not run.
        if (call.State != TCallState::Pending)
            return;
        // A call that reaches the GUI thread after shutdown began is marked Cancelled instead of
        // run.
        run = !ShutdownFlag;
        call.State = run ? TCallState::Running : TCallState::Cancelled;
    }
    if (run) {
        std::exception_ptr error;
        try {
            call.Fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(CallLock);
        call.Error = error;
        call.State = TCallState::Done;
    }
    // Also notifies when the call was cancelled here, so that the waiter sees the change.
    CallChanged.notify_all();
}

bool AwaitCall(TGuiCall& call, std::optional<std::chrono::milliseconds> timeLimit,
               std::stop_token stop) {
    std::unique_lock lock(CallLock);
    // A Running call is not settled, so the wait holds on until the limit or stop ends it;
    // shutdown settles only a call that the GUI thread has not yet taken.
    const auto settled = [&] {
        return call.State == TCallState::Done || call.State == TCallState::Cancelled ||
               (call.State == TCallState::Pending && ShutdownFlag);
    };
    if (timeLimit) {
        CallChanged.wait_for(lock, stop, *timeLimit, settled);
    } else {
        CallChanged.wait(lock, stop, settled);
    }
    // Still Pending means time ran out, stop was requested or shutdown began; marking it Cancelled
    // under the lock makes RunQueuedCall skip it if it arrives later.
    if (call.State == TCallState::Pending) {
        call.State = TCallState::Cancelled;
        return false;
    }
    // This second wait takes neither the limit nor the stop token; it returns only once the state
    // leaves Running.
    CallChanged.wait(lock, [&] { return call.State != TCallState::Running; });
    if (call.State == TCallState::Cancelled)
        return false;
    // The caller takes the exception over, so that its last owner is the thread that handles it.
    if (std::exception_ptr error = std::exchange(call.Error, nullptr))
        std::rethrow_exception(error);
    return true;
}

void RunPostedCall(const std::function<void()>& fn) {
    // Checked when the task runs, so posts that were already queued when shutdown began are
    // dropped too.
    if (ShutdownBegun())
        return;
    try {
        fn();
    } catch (const std::exception& e) {
        V_LogFile("Errors_",
                  std::string("Exception in a call posted to the GUI thread: ") + e.what());
    } catch (...) {
        V_LogFile("Errors_", "Unknown exception in a call posted to the GUI thread");
    }
}

}  // namespace

bool RunOnGuiThread(std::function<void()> fn, std::optional<std::chrono::milliseconds> timeLimit,
                    std::stop_token stop) {
    TGuiDispatcher* dispatcher = OpenDispatcher();
    if (dispatcher == nullptr)
        return false;
    // On the GUI thread fn runs directly, because queuing it and waiting would block the very
    // thread that must run it.
    if (dispatcher->IsGuiThread()) {
        fn();
        return true;
    }
    // Shared by this thread and the posted task, so the call stays alive for a task that runs
    // after the waiter has given up.
    auto call = std::make_shared<TGuiCall>();
    call->Fn = std::move(fn);
    if (!dispatcher->Post([call] { RunQueuedCall(*call); }))
        return false;
    return AwaitCall(*call, timeLimit, std::move(stop));
}

bool IsGuiThread() {
    TGuiDispatcher* dispatcher;
    {
        std::lock_guard lock(CallLock);
        // The dispatcher is read under the lock but asked outside it; unlike OpenDispatcher, this
        // still answers after shutdown has begun.
        dispatcher = CurrentDispatcher;
    }
    return dispatcher->IsGuiThread();
}

void PostToGuiThread(std::function<void()> fn) {
    TGuiDispatcher* dispatcher = OpenDispatcher();
    if (dispatcher == nullptr)
        return;
    dispatcher->Post([fn = std::move(fn)] { RunPostedCall(fn); });
}

void BeginShutdown() {
    {
        std::lock_guard lock(CallLock);
        ShutdownFlag = true;
    }
    CallChanged.notify_all();
}

bool ShutdownBegun() {
    std::lock_guard lock(CallLock);
    return ShutdownFlag;
}

TScopedGuiDispatcher::TScopedGuiDispatcher(TGuiDispatcher& dispatcher) {
    std::lock_guard lock(CallLock);
    FPreviousDispatcher = std::exchange(CurrentDispatcher, &dispatcher);
    // The test starts with shutdown off, and the destructor restores the program's own flag.
    FPreviousShutdown = std::exchange(ShutdownFlag, false);
}

TScopedGuiDispatcher::~TScopedGuiDispatcher() {
    std::lock_guard lock(CallLock);
    CurrentDispatcher = FPreviousDispatcher;
    ShutdownFlag = FPreviousShutdown;
}

TPumpedGuiDispatcher::TPumpedGuiDispatcher() : FGuiThread(std::this_thread::get_id()) {}

bool TPumpedGuiDispatcher::IsGuiThread() const {
    return std::this_thread::get_id() == FGuiThread;
}

bool TPumpedGuiDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard lock(FLock);
        FTasks.push_back(std::move(task));
    }
    FQueuedChanged.notify_all();
    return true;
}

std::size_t TPumpedGuiDispatcher::Pump() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(FLock);
        // Swapping the queue out lets a running task post more; those wait for the next Pump.
        tasks.swap(FTasks);
    }
    for (const auto& task : tasks)
        task();
    return tasks.size();
}

bool TPumpedGuiDispatcher::WaitForTasks(std::size_t count, std::chrono::milliseconds timeLimit) {
    std::unique_lock lock(FLock);
    // Only Post notifies FQueuedChanged, since Pump only ever shrinks the queue.
    return FQueuedChanged.wait_for(lock, timeLimit, [&] { return FTasks.size() >= count; });
}

std::size_t TPumpedGuiDispatcher::Queued() const {
    std::lock_guard lock(FLock);
    return FTasks.size();
}
