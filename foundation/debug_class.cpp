/*
 * Keeps the verbosity twice, once as set and once clamped to TVerboseLevels. A message goes to
 * V_LogFile under the logger's name when the matching value reaches the message's minimum.
 */
#include "debug_class.h"

#include "log_file.h"
#include "text_utils.h"

TDebugClass::TDebugClass(int debugMode, std::string_view logFile)
    : Debug_Mode(debugMode), Log_File(Trim(logFile).empty() ? "pelk" : std::string(logFile)) {}

void TDebugClass::DebugLog(std::string_view msg, int minModeToShow) const {
    if (Debug_Mode.load() >= minModeToShow)
        V_LogFile(Log_File, msg);
}

void TDebugClass::DebugLog(std::string_view msg, TVerboseLevels minModeToShow) const {
    if (FDebugLevel.load() >= minModeToShow)
        V_LogFile(Log_File, msg);
}

void TDebugClass::SetMode(int value) {
    Debug_Mode.store(value);
    // Example: 9 gives vlDebug, -3 gives vlMinimum, and 2 gives vlMinimum.
    FDebugLevel.store(value > vlDebug ? vlDebug
                      : value < 0     ? vlMinimum
                                      : static_cast<TVerboseLevels>(value));
}
