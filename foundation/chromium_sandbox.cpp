/*
 * Turns off the Chromium sandbox through an environment variable when the effective user is root,
 * and reports it through an optional callback.
 */
#include "chromium_sandbox.h"

#include <cstdlib>

bool DisableChromiumSandboxForRoot(uid_t effectiveUser,
                                   const std::function<void(const std::string&)>& writeLine) {
    if (effectiveUser != 0)
        return false;
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    if (writeLine)
        writeLine("Chromium sandbox turned off: running as root");
    return true;
}
