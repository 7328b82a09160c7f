/*
 * Stops disabled or non-positive-interval timers; starts only stopped ones.
 */
#include "gui_timer.h"

void SetTimerEnabled(QTimer& timer, bool enabled) {
    if (!enabled || timer.interval() <= 0) {
        timer.stop();
    } else if (!timer.isActive()) {
        timer.start();
    }
}
