#pragma once

#include "pelk_types.h"

// The order events that every register's adapter raises, with the adapter as the sender; the
// screen controller binds them alike whatever the register.
struct TOrderEvents {
    TNotifyEventWithOrderListAmount OnOrderChange;
    TNotifyEvent OnOrderEnd;
    TNotifyEvent OnOrderCanceled;
    TNotifyEvent OnTotalStart;
    TNotifyEvent OnTotalStop;
};
