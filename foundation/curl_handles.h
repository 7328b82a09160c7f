#pragma once

#include <curl/curl.h>

// What every libcurl client of ours needs before and around its transfers: the library's
// one-time set-up, and owners that free the handles on every way out.

// Sets libcurl up once for the whole program; safe to call from any thread, before each use.
void InitCurlOnce();

struct TEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TMultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct TSlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
