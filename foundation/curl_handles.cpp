/*
 * Runs libcurl's global set-up once per process, however many threads call InitCurlOnce.
 */
#include "curl_handles.h"

#include <mutex>

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
