#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class THttpMethods {
    hmGet = 0,
    hmPost = 1,
    hmPut = 2,
};

// The path with every run of "/" collapsed to one "/", then one leading "/" removed.
std::string GetCorrectPath(std::string_view APath);

// Sends one request with JSON Accept and Content-Type headers to http://Host:Port/ + the
// corrected path and returns the answer's body as UTF-8, or the empty text on any failure
// (no connection, time-out, a status outside 200..299, an answer over 4 MiB). Msg is the body
// of POST and PUT; Timeout the read time-out in milliseconds (connecting may take 5000 ms).
// Every step is logged under the category AlogFile. Never throws for a failed call.
std::string CallRestServer(std::string_view Host, std::int32_t Port, std::string_view Path,
                           std::string_view Msg, THttpMethods HttpMethod, std::int32_t Timeout,
                           std::string_view AlogFile);
