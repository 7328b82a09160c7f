/*
 * Serves the hide and show web routes from a connection thread. The request is started on the GUI
 * thread through RunOnGuiThread, and the connection thread then blocks on a promise that the
 * completion fulfils. Both steps run against one deadline, fixed before the start.
 */
#include "visibility_routes.h"

#include <future>
#include <memory>

#include "gui_thread.h"
#include "visibility_requester.h"

namespace {

std::string RequestVisibility(TVisibilityRequester& requester, bool value,
                              const std::string& already, const std::string& failed) {
    const auto deadline = std::chrono::steady_clock::now() + RouteWaitLimit;
    // The completion holds the promise through a shared_ptr, so a result arriving after this
    // function gave up on the deadline still has a live promise to set.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = result->get_future();
    enum class TStart { Already, Started, Busy } start = TStart::Busy;
    const bool ran = RunOnGuiThread(
        [&] {
            // Checked here, before ChangeVisibility, so a state already reached answers with the
            // "already" text and not "Done".
            if (requester.QuarnVisible() == value) {
                start = TStart::Already;
            } else if (requester.ChangeVisibility(
                           value, 3, [result](bool done) { result->set_value(done); })) {
                start = TStart::Started;
            }
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(RouteWaitLimit));
    // A requester busy with another request yields the failure text at once.
    if (!ran || start == TStart::Busy)
        return failed;
    if (start == TStart::Already)
        return already;
    if (answer.wait_until(deadline) != std::future_status::ready)
        return failed;
    return answer.get() ? "Done" : failed;
}

}  // namespace

std::string WS_Hide(TVisibilityRequester& requester) {
    return RequestVisibility(requester, false, "Already hidden", "Error on hide");
}

std::string WS_Show(TVisibilityRequester& requester) {
    return RequestVisibility(requester, true, "Already visible", "Error on show");
}
