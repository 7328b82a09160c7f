#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One HTTP exchange on libcurl, as the loyalty service clients need it: no redirects followed,
// no proxy, plain HTTP only, no "Expect: 100-continue", a connect time-out, a read time-out that
// counts from the connection and from every byte received, and a bound on the answer's size.
struct THttpRequest {
    std::string Url;
    std::string Method = "GET";        // GET, POST or PUT
    std::vector<std::string> Headers;  // "Name: value"; "Name:" removes a header libcurl adds
    std::string Body;                  // sent as it is with every method but GET
    std::chrono::milliseconds ConnectTimeout{5000};
    std::chrono::milliseconds ReadTimeout{5000};
    std::size_t MaxAnswerBytes = 4 * 1024 * 1024;
};

struct THttpResponse {
    bool Ok = false;          // an answer came whole, with a status from 200 to 299
    int StatusCode = 0;       // of the last answer; 0 when none came
    std::string StatusText;   // its reason phrase
    std::string Body;         // the bytes of a good answer
    std::string ContentType;  // its Content-Type header; empty when it has none
    std::string Error;        // why it failed: the transfer's message or the status line
};

// Never throws for a failed exchange; that shows in the result.
THttpResponse PerformHttpRequest(const THttpRequest& request);

// The charset a Content-Type names ("text/json; charset=ISO-8859-1" gives "ISO-8859-1"),
// without quotes; empty when it names none.
std::string CharsetOf(std::string_view contentType);

// An answer's bytes as UTF-8: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides and is
// dropped; without one the bytes are in fallbackEncoding ("UTF-8" takes them as they are).
std::string DecodeAnswer(std::string_view bytes, std::string_view fallbackEncoding);
