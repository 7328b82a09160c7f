#pragma once

#include <QTimer>

// Runs or stops a GUI timer the way the display's timers behave: a timer whose interval is 0 or
// less never fires, so it is stopped even when enabled (a QTimer of interval 0 would fire
// continuously). Enabling a running timer leaves its countdown alone.
void SetTimerEnabled(QTimer& timer, bool enabled);
