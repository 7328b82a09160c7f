/* Host libraries that the display cannot use, one per value of QUARN_BROKEN_INTERFACE:
 * 1: no QuarnSDKInterface export; 2: an export that gives no table; 3: a table of an older
 * interface version without functions. QuarnBrokenInterfaceCalls tells how often the
 * interface was asked for. */
#include "quarn_sdk.h"

static int InterfaceCalls;

QUARN_SDK_API int QuarnBrokenInterfaceCalls(void) {
    return InterfaceCalls;
}

#if QUARN_BROKEN_INTERFACE == 2
QUARN_SDK_API const IQuarnSDK* QuarnSDKInterface(void) {
    ++InterfaceCalls;
    return NULL;
}
#elif QUARN_BROKEN_INTERFACE == 3
static const IQuarnSDK EmptyTable = {0};

QUARN_SDK_API const IQuarnSDK* QuarnSDKInterface(void) {
    ++InterfaceCalls;
    return &EmptyTable;
}
#endif

QUARN_SDK_API void QuarnSDKDestroy(void) {}
