#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Chromium refuses to start its sandbox as root and ends the whole process at the first web
// view. Called before the application object is made: for the effective user root it sets
// QTWEBENGINE_DISABLE_SANDBOX=1 and hands writeLine the line "Chromium sandbox turned off:
// running as root", once; for any other user it changes nothing. Returns whether it turned the
// sandbox off.
bool DisableChromiumSandboxForRoot(uid_t effectiveUser,
                                   const std::function<void(const std::string&)>& writeLine);
