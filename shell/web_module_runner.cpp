/*
 * Runs an external web module that writes an HTML page, then shows that page in a browser pane.
 * Run builds the call from "name=value" settings and starts one jthread per call. That thread runs
 * the module, optionally waits for its page, and posts Finish to the GUI thread; Finish calls
 * Show, joins the worker, then calls the completion. A shared TLifetime, cleared by Stop, lets
 * calls posted late tell that the runner is gone. RunAndWait lets other threads use the same path,
 * blocking on a TBlockingWait that Stop also releases.
 */
#include "web_module_runner.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "clock.h"
#include "code_page.h"
#include "debug_class.h"
#include "file_utils.h"
#include "gui_thread.h"
#include "log_file.h"
#include "on_scope_exit.h"
#include "order_engine.h"
#include "paths.h"
#include "process_utils.h"
#include "screen_controller.h"
#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"
#include "url_text.h"
#include "web_browser_object.h"

namespace {

constexpr std::string_view DebugCategory = "ZuvDebug_";
constexpr std::string_view ErrorCategory = "Errors_";

std::string NameOf(std::string_view line) {
    // A line without "=" is a name by itself, e.g. "debug" gives "debug".
    return std::string(line.substr(0, line.find('=')));
}

std::string InProgramFolder(std::string_view relative) {
    std::string path = ProgramFolder() + std::string(relative);
    // Backslashes become slashes before resolving, so "mod\run.exe" resolves as "mod/run.exe" in
    // the program folder.
    std::replace(path.begin(), path.end(), '\\', '/');
    return ResolvePath(path);
}

std::string FolderOf(std::string_view path) {
    // The folder keeps its trailing slash, e.g. "/opt/app/m.exe" gives "/opt/app/"; a path without
    // "/" gives an empty folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The whole text of the choices file of the current folder, as UTF-8.
std::string ReadChoicesText() {
    std::ifstream stream(ResolvePath("allchoices.json"), std::ios::binary);
    // The throw reaches Finish through Show, where it is logged and the result stays false.
    if (!stream)
        throw std::runtime_error("cannot read allchoices.json");
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    return DecodeTextFile(bytes, AnsiEncoding()).Text;
}

// Whether the page or its error page is there.
bool PageWritten(const TWebModuleCall& call) {
    // Either file ends the wait in Work, so a failed module stops the polling as soon as a
    // successful one would.
    return FileExists(call.PagePath) || FileExists(call.ErrorPagePath);
}

}  // namespace

std::string WebModulePath(const std::vector<std::string>& settings) {
    return InProgramFolder(ValueOfLines(settings, "module"));
}

TWebModuleCall BuildWebModuleCall(const std::vector<std::string>& settings, TPageType pageType,
                                  bool checkResult, std::string_view infoTag) {
    TWebModuleCall call;
    call.ModulePath = WebModulePath(settings);
    call.ModuleFolder = FolderOf(call.ModulePath);
    call.PageType = pageType;
    call.CheckResult = checkResult;
    call.Arguments.push_back(call.ModulePath);
    // For "module=m\run.exe", "htmlPage=out\p.html" and "timeout=20", the arguments are the module
    // path, "-htmlPage", the resolved page path, "-timeout", "20", "-InfoText" and the tag.
    for (const std::string& line : settings) {
        const std::string name = NameOf(line);
        // The module line becomes argument 0 instead, and name lines are never passed.
        if (SameText(name, "module") || SameText(name, "name"))
            continue;
        std::string value = ValueOfLines(settings, name);
        if (SameText(name, "htmlPage")) {
            value = InProgramFolder(value);
            call.PagePath = value;
        }
        call.Arguments.push_back("-" + name);
        call.Arguments.push_back(std::move(value));
    }
    call.Arguments.push_back("-InfoText");
    call.Arguments.push_back(std::string(infoTag));
    call.ErrorPagePath = ErrorPageName(call.PagePath);
    call.Timeout = ValueOfLines(settings, "timeout");
    return call;
}

std::string WebModuleCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // Odd indexes hold option names and stay bare; the module and values are quoted, e.g.
        // "\"m.exe\" -timeout \"20\"". Here the text only feeds the debug log.
        const bool option = index > 0 && index % 2 == 1;
        if (index > 0)
            line += ' ';
        line += option ? arguments[index] : "\"" + arguments[index] + "\"";
    }
    return line;
}

// A caller of the blocking form waiting for its result.
struct TWebModuleRunner::TBlockingWait {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Result = false;

    // The first release wins, so Stop and a late completion cannot overwrite each other's result.
    void Release(bool result) {
        {
            const std::lock_guard guard(Lock);
            if (Finished)
                return;
            Finished = true;
            Result = result;
        }
        Done.notify_all();
    }
};

// Read and cleared on the GUI thread only.
struct TWebModuleRunner::TLifetime {
    TWebModuleRunner* Runner = nullptr;
};

TWebModuleRunner::TWebModuleRunner(TZQ_Container& controller)
    : FController(controller), FLifetime(std::make_shared<TLifetime>()) {
    // Cleared only by Stop; posted Finish calls and RunAndWait read it to tell whether the runner
    // still takes work.
    FLifetime->Runner = this;
}

TWebModuleRunner::~TWebModuleRunner() {
    Stop();
}

void TWebModuleRunner::Stop() {
    // Stopping FStop lets a RunAndWait still waiting to reach the GUI thread give up.
    FStop.request_stop();
    FLifetime->Runner = nullptr;
    for (auto& [id, worker] : FWorkers)
        worker.request_stop();
    // Clearing destroys each jthread, which requests stop and joins it; the token also reaches
    // ExecuteAndWait, so a running module can be cut short. The completions of stopped calls are
    // never called.
    FWorkers.clear();
    // Blocked callers get false at once instead of waiting out their limit.
    for (const std::shared_ptr<TBlockingWait>& wait : FBlockingWaits)
        wait->Release(false);
}

void TWebModuleRunner::Debug(std::string_view text) const {
    V_LogFile(DebugCategory, text);
}

bool TWebModuleRunner::Run(const std::vector<std::string>& settings, TPageType pageType,
                           bool checkResult, TCompletion completion) {
    Debug("<- loadWebModule");
    // After Stop, nothing starts and the completion gets false at once.
    if (FLifetime->Runner == nullptr) {
        completion(false);
        return false;
    }
    TWebModuleCall call;
    try {
        const std::string modulePath = WebModulePath(settings);
        if (!FileExists(modulePath)) {
            Debug("-- WebModule does not exists " + modulePath);
            // A missing module counts as success for the completion, while the return value says
            // nothing was started.
            completion(true);
            return false;
        }
        call = BuildWebModuleCall(settings, pageType, checkResult, FController.FInfoTagZUV);
        Debug("-> WebModule call: " + PrintableName(WebModuleCommandLine(call.Arguments)));
        // Old results are deleted first, so the wait in Work sees only files written by this run.
        if (checkResult) {
            DeleteFileIfExists(call.PagePath);
            DeleteFileIfExists(call.ErrorPagePath);
        }
    } catch (const std::exception& e) {
        V_LogFile(ErrorCategory, std::string("-- WebModule exception ") + e.what());
        completion(false);
        return false;
    }
    // Ids only grow; JoinWorker uses them to find this worker's entry.
    const std::uint64_t id = FNextId++;
    FWorkers.emplace_back(
        id, std::jthread([this, call, id, lifetime = std::weak_ptr<TLifetime>(FLifetime),
                          completion = std::move(completion)](std::stop_token stop) {
            Work(stop, call, id);
            // A stopped worker posts nothing, so its completion is never called.
            if (stop.stop_requested())
                return;
            PostToGuiThread([call, id, lifetime, completion] {
                const std::shared_ptr<TLifetime> alive = lifetime.lock();
                if (alive && alive->Runner != nullptr)
                    alive->Runner->Finish(call, id, completion);
            });
        }));
    return true;
}

void TWebModuleRunner::Work(std::stop_token stop, const TWebModuleCall& call, std::uint64_t) const {
    const int error = ExecuteAndWait(call.ModuleFolder, call.Arguments, FTimeLimit.load(), stop);
    // A time limit or a failed start is only logged; the page wait below still runs, and Show then
    // judges by the files.
    if (error == ECANCELED || stop.stop_requested())
        return;
    if (error == ETIMEDOUT)
        V_LogFile(ErrorCategory, "-- WebModule time limit reached " + call.ModulePath);
    else if (error != 0)
        V_LogFile(ErrorCategory,
                  "-- WebModule start failed " + call.ModulePath + ": " + std::strerror(error));
    if (!call.CheckResult)
        return;
    // Polls for the page every WebModulePageCheckInterval; running past WebModulePageWait ends
    // silently, leaving Show to report the missing page.
    const auto start = Clock().Monotonic();
    for (;;) {
        if (PageWritten(call) || stop.stop_requested())
            return;
        if (Clock().Monotonic() - start > WebModulePageWait)
            return;
        std::this_thread::sleep_for(WebModulePageCheckInterval);
    }
}

void TWebModuleRunner::Finish(const TWebModuleCall& call, std::uint64_t id,
                              const TCompletion& completion) {
    bool result = false;
    try {
        // Any exception from Show, such as an unreadable choices file, leaves the result false.
        result = Show(call);
    } catch (const std::exception& e) {
        V_LogFile(ErrorCategory, std::string("-- WebModule exception ") + e.what());
    }
    // Joined before the completion runs, so a completion that starts another Run finds this worker
    // already gone.
    JoinWorker(id);
    completion(result);
}

bool TWebModuleRunner::Show(const TWebModuleCall& call) {
    if (TOrderEngine* engine = FController.OrderEngine())
        engine->SetEmptyOrderTimeout(StrToIntDef(call.Timeout, engine->EmptyOrderTimeout()));
    const std::int32_t index = FController.GetWebBrowserContainerByPageType(call.PageType);
    if (index < 0) {
        if (TDebugClass* debug = FController.MyDebugClass())
            debug->DebugLog(
                "Webbrowser is not befined for content PageType " + PageTypeName(call.PageType),
                vlMaximum);
        // No pane for this page type counts as success, with nothing shown.
        return true;
    }
    if (call.CheckResult && !FileExists(call.PagePath)) {
        // With result checking, a missing page shows the error page if the module wrote one, and
        // the result is false.
        if (FileExists(call.ErrorPagePath)) {
            TZUVWebBrowserObject& browser = *FController.WebBrowserObjects[index];
            browser.PageType = call.PageType;
            browser.SetExternalUrlReceived(call.ErrorPagePath);
        }
        Debug("-- WebModule end with error " + call.ErrorPagePath);
        return false;
    }
    FController.setState(plq_Order);
    // The skin may have been loaded again by the state change's work.
    const std::int32_t shown = FController.GetWebBrowserContainerByPageType(call.PageType);
    if (shown < 0)
        return true;
    TZUVWebBrowserObject& browser = *FController.WebBrowserObjects[shown];
    browser.PageType = call.PageType;
    std::string address = call.PagePath;
    if (call.PageType == wp_predictive)
        address += "?atick=" + std::to_string(TickCount64());
    else if (call.PageType == wp_external)
        address += "?param=" + UrlEncode(ReadChoicesText());
    browser.SetExternalUrlReceived(address);
    Debug("-- WebModule end");
    return true;
}

void TWebModuleRunner::JoinWorker(std::uint64_t id) {
    const auto found = std::find_if(FWorkers.begin(), FWorkers.end(),
                                    [id](const auto& worker) { return worker.first == id; });
    if (found != FWorkers.end())
        FWorkers.erase(found);  // the worker has posted its last call: the join is short
}

bool TWebModuleRunner::RunAndWait(const std::vector<std::string>& settings, TPageType pageType,
                                  bool checkResult, TCompletion onGui) {
    // The completion reaches the waiter through the GUI thread, so blocking that thread here would
    // never see it.
    if (IsGuiThread())
        throw std::logic_error("the blocking web module run was called on the GUI thread");
    const auto wait = std::make_shared<TBlockingWait>();
    // If these were 60 s, 10 s and 5 s, the caller would wait at most 75 s.
    const std::chrono::milliseconds limit =
        FTimeLimit.load() + WebModulePageWait + WebModuleResultMargin;
    const bool started = RunOnGuiThread(
        [&, lifetime = FLifetime] {
            // The runner is read through the shared lifetime, so a runner already stopped releases
            // the waiter with false.
            TWebModuleRunner* runner = lifetime->Runner;
            if (runner == nullptr) {
                wait->Release(false);
                return;
            }
            // Registered so that Stop can release this waiter.
            runner->FBlockingWaits.push_back(wait);
            runner->Run(settings, pageType, checkResult,
                        [runner, wait, onGui = std::move(onGui)](bool result) {
                            std::erase(runner->FBlockingWaits, wait);
                            // TOnScopeExit releases the waiter even if onGui throws, after it has
                            // been unregistered.
                            const TOnScopeExit release([&] { wait->Release(result); });
                            if (onGui)
                                onGui(result);
                        });
        },
        limit, FStop.get_token());
    if (!started)
        return false;
    std::unique_lock lock(wait->Lock);
    // The predicate guards against spurious wakeups; a timeout returns false while the run may
    // still complete later.
    if (!wait->Done.wait_for(lock, limit, [&] { return wait->Finished; })) {
        V_LogFile(ErrorCategory, "-- WebModule result not received in time");
        return false;
    }
    return wait->Result;
}
