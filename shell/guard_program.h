#pragma once

#include <string>

// The external guard program beside the display's program.
inline constexpr const char* GuardProgramName = "plqguard";

// Starts folder + "plqguard" in folder, detached: it runs in a session of its own, is never
// waited for and leaves no zombie behind. Only a regular file that may be executed is started;
// PELK_HOME is not passed on. True when it was started. Nothing is logged.
bool StartGuardProgram(const std::string& folder);
