#pragma once

// Web modules: external programs that write an HTML page which a browser object of the screen
// controller then shows. A run takes the module's settings as "name=value" lines (a settings
// section, perhaps with lines added), starts the program with one argument per option, waits
// for it and for its page, and shows the page or its error page.
//
// Threads: the runner belongs to the controller and lives on the GUI thread. The program and
// the page wait run on a worker thread of the runner, one per run in progress, so the GUI
// thread never waits for a module; the preparation and the showing run on the GUI thread,
// where the browser object is looked up only when the page is shown. Freeing the runner ends
// every running program, joins every worker, runs no completion and releases every blocking
// caller with false.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pelk_types.h"

class TZQ_Container;

// How long a module may run before it is ended.
inline constexpr std::chrono::milliseconds WebModuleTimeLimit{30000};
// How long a run waits for its page once its program has ended.
inline constexpr std::chrono::milliseconds WebModulePageWait{5000};
// How often the page wait looks for the page.
inline constexpr std::chrono::milliseconds WebModulePageCheckInterval{100};
// What a blocking caller waits beyond the time limit and the page wait for its completion.
inline constexpr std::chrono::milliseconds WebModuleResultMargin{12000};

// What a module run is started with, made from its settings on the GUI thread.
struct TWebModuleCall {
    std::string ModulePath;
    std::string ModuleFolder;
    // The program first, then one argument per option.
    std::vector<std::string> Arguments;
    std::string PagePath;
    std::string ErrorPagePath;
    std::string Timeout;
    TPageType PageType = wp_unknown;
    bool CheckResult = false;
};

// The program's path from a module's settings: program folder + `module`, "\" read as "/".
std::string WebModulePath(const std::vector<std::string>& settings);

// The call for a module's settings: every line but `module` and `name` (any case) as "-" + name
// and the first value of that name, `htmlPage` as a path in the program folder (also the page
// path), then "-InfoText" and the info tag.
TWebModuleCall BuildWebModuleCall(const std::vector<std::string>& settings, TPageType pageType,
                                  bool checkResult, std::string_view infoTag);

// The call as the log shows it: the program and each value in double quotes.
std::string WebModuleCommandLine(const std::vector<std::string>& arguments);

class TWebModuleRunner {
  public:
    using TCompletion = std::function<void(bool result)>;

    explicit TWebModuleRunner(TZQ_Container& controller);
    ~TWebModuleRunner();
    TWebModuleRunner(const TWebModuleRunner&) = delete;
    TWebModuleRunner& operator=(const TWebModuleRunner&) = delete;

    // The completion form, on the GUI thread: starts the run and returns true while it runs;
    // completion then runs on the GUI thread with the result. A run that ends before it starts
    // (a missing module, a failure while preparing) returns false after completion has run.
    bool Run(const std::vector<std::string>& settings, TPageType pageType, bool checkResult,
             TCompletion completion);
    // The blocking form, for other threads: starts the run on the GUI thread and waits for its
    // result at most the time limit, the page wait and WebModuleResultMargin. False when the
    // result does not come in time, or when the runner is freed. Throws std::logic_error on
    // the GUI thread.
    // onGui, when given, runs on the GUI thread with the result before the caller is released.
    bool RunAndWait(const std::vector<std::string>& settings, TPageType pageType,
                    bool checkResult, TCompletion onGui = {});

    // Ends every running program, joins the workers without running their completions and
    // releases every blocking caller with false; later runs give false at once. On the GUI
    // thread; the destructor does it too.
    void Stop();

    // WebModuleTimeLimit unless changed.
    void SetTimeLimit(std::chrono::milliseconds limit) { FTimeLimit = limit; }
    std::chrono::milliseconds TimeLimit() const { return FTimeLimit.load(); }
    // Runs whose worker has not been joined yet.
    std::size_t RunsInProgress() const { return FWorkers.size(); }

  private:
    struct TBlockingWait;
    struct TLifetime;

    void Work(std::stop_token stop, const TWebModuleCall& call, std::uint64_t id) const;
    void Finish(const TWebModuleCall& call, std::uint64_t id, const TCompletion& completion);
    bool Show(const TWebModuleCall& call);
    void JoinWorker(std::uint64_t id);
    void Debug(std::string_view text) const;

    TZQ_Container& FController;
    std::atomic<std::chrono::milliseconds> FTimeLimit{WebModuleTimeLimit};
    std::uint64_t FNextId = 1;
    std::vector<std::pair<std::uint64_t, std::jthread>> FWorkers;
    std::vector<std::shared_ptr<TBlockingWait>> FBlockingWaits;
    // Requested by Stop: blocking callers not yet started give up.
    std::stop_source FStop;
    // Lets queued calls find out that the runner is gone.
    std::shared_ptr<TLifetime> FLifetime;
};
