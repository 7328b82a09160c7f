/*
 * Makes one JSON call to the loyalty service over plain HTTP and returns the decoded answer body,
 * or the empty text on any failure. Each step is written to the given log category. GetCorrectPath
 * normalises the path before it joins the URL, and MethodName maps the enum to the method text
 * that the transfer takes.
 */
#include "rest_client.h"

#include <chrono>
#include <exception>

#include "http_transfer.h"
#include "log_file.h"

namespace {

const char* MethodName(THttpMethods method) {
    switch (method) {
        case THttpMethods::hmPost:
            return "POST";
        case THttpMethods::hmPut:
            return "PUT";
        case THttpMethods::hmGet:
            break;
    }
    // hmGet, and any value outside the enum, fall through to GET.
    return "GET";
}

}  // namespace

std::string GetCorrectPath(std::string_view APath) {
    std::string path;
    for (const char c : APath) {
        // Runs of slashes collapse to one: "//a///b/" builds "/a/b/".
        if (c != '/' || path.empty() || path.back() != '/')
            path += c;
    }
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

std::string CallRestServer(std::string_view Host, std::int32_t Port, std::string_view Path,
                           std::string_view Msg, THttpMethods HttpMethod, std::int32_t Timeout,
                           std::string_view AlogFile) {
    sync_log::V_LogFile(AlogFile, "Call on host " + std::string(Host) + ":" + std::to_string(Port) +
                                      ", path " + std::string(Path) + ", timeout " +
                                      std::to_string(Timeout) + " ");
    sync_log::V_LogFile(AlogFile, "Message : " + std::string(Msg));

    std::string result;
    THttpResponse response;
    try {
        THttpRequest request{
            .Url = "http://" + std::string(Host) + ":" + std::to_string(Port) + "/" +
                   GetCorrectPath(Path),
            .Method = MethodName(HttpMethod),
            .Headers = {"Accept: application/json", "Content-Type: application/json"},
            .Body = HttpMethod == THttpMethods::hmGet ? std::string() : std::string(Msg),
            .ConnectTimeout = std::chrono::milliseconds(5000),
            .ReadTimeout = std::chrono::milliseconds(Timeout),
        };
        sync_log::V_LogFile(AlogFile, request.Url);
        response = PerformHttpRequest(request);
        if (response.Ok) {
            // The charset the answer declares, UTF-8 when it declares none.
            const std::string charset = CharsetOf(response.ContentType);
            result = DecodeAnswer(response.Body, charset.empty() ? "UTF-8" : charset);
            sync_log::V_LogFile(AlogFile, "Response : " + result);
        } else {
            sync_log::V_LogFile(AlogFile, "ERROR : " + response.Error);
        }
    } catch (const std::exception& error) {
        sync_log::V_LogFile(AlogFile, "ERROR : " + std::string(error.what()));
        // This keeps the result empty on every failure, even one that came after decoding.
        result.clear();
    }
    // The status line is logged in every case; StatusCode stays 0 when no answer came or when an
    // exception stopped the call first.
    sync_log::V_LogFile(AlogFile, "HTTP: Response-Code: " + std::to_string(response.StatusCode) +
                                      " Response-Text: " + response.StatusText);
    return result;
}
