#pragma once

#include <optional>
#include <string>

#include "temp_folder.h"

namespace pelk_test {

// Points XDG_RUNTIME_DIR at a fresh private folder while it lives, and back afterwards. What
// meets in the runtime folder (the single-instance lock, the heartbeat channel) then stays
// among the test's own processes: nothing reaches a display or watcher running on the machine.
class TPrivateRuntimeFolder {
  public:
    TPrivateRuntimeFolder();
    ~TPrivateRuntimeFolder();
    TPrivateRuntimeFolder(const TPrivateRuntimeFolder&) = delete;
    TPrivateRuntimeFolder& operator=(const TPrivateRuntimeFolder&) = delete;

    const TTempFolder& Folder() const { return FFolder; }

  private:
    std::optional<std::string> FSaved;
    TTempFolder FFolder;
};

}  // namespace pelk_test
