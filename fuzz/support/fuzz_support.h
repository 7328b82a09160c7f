#pragma once

#include <string>

namespace pelk_fuzz {

// A copy of the sample site in a fresh temporary folder, made at the first call and removed at
// the end of the run: the program folder (also as PELK_HOME) of everything a target runs, so
// that the settings and data files the code reads are the site's and whatever it writes stays
// out of the source tree. Returns it with a trailing "/".
const std::string& SampleProgramFolder();

// Qt's application object, which sockets, timers and deferred deletes need on the fuzzer's
// thread; made at the first call. Pending events (deferred deletes among them) run at each
// ProcessPendingEvents, so that nothing an input left behind piles up over a run.
void EnsureCoreApplication();
void ProcessPendingEvents();

}  // namespace pelk_fuzz
