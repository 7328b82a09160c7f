#pragma once

#include <functional>
#include <string_view>

// The screen controller's log routine: the line goes through the controller's debug logger
// when its mode is at least minMode, or straight under "ZuvDebug_" while the controller has no
// logger. The program and template units write their debug lines through it.
using TControllerLog = std::function<void(std::string_view text, int minMode)>;
