#pragma once

#include <chrono>
#include <string>

class TVisibilityRequester;

// The web routes "/hide" and "/show". They run on a web connection thread, never on the GUI
// thread: the request runs on the GUI thread and its result is awaited here, for at most
// RouteWaitLimit in all.
inline constexpr std::chrono::seconds RouteWaitLimit{35};

// "Already hidden", "Done" or "Error on hide".
std::string WS_Hide(TVisibilityRequester& requester);
// "Already visible", "Done" or "Error on show".
std::string WS_Show(TVisibilityRequester& requester);
