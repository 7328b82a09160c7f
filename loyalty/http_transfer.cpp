/*
 * Performs one plain-HTTP request through libcurl's multi interface, so that a read time-out
 * counted from the last byte received can end it. PerformHttpRequest sets up the handles. The two
 * callbacks fill a TTransfer with the body (capped at MaxAnswerBytes), the last status line and a
 * count of bytes received. RunTransfer polls until the transfer is done while it watches that
 * count. The outcome becomes either one error text or a body with its content type, and CharsetOf
 * and DecodeAnswer turn such a body into UTF-8.
 */
#include "http_transfer.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "code_page.h"
#include "curl_handles.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What the callbacks gather while the exchange runs.
struct TTransfer {
    // Cap on Body: a chunk that would cross it sets TooLarge and is not stored, even in part.
    std::size_t MaxBytes = 0;
    std::string Body;
    std::string StatusLine;         // of the last answer, without its line end
    std::size_t BytesReceived = 0;  // headers and body: each byte shows that the peer lives
    bool TooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    TTransfer& transfer = *static_cast<TTransfer*>(user);
    const std::size_t length = size * count;
    transfer.BytesReceived += length;
    if (transfer.Body.size() + length > transfer.MaxBytes) {
        transfer.TooLarge = true;
        // Holding 90 bytes under a cap of 100, a 20-byte chunk stops the transfer here, and
        // libcurl reports a write error.
        return 0;  // ends the transfer
    }
    transfer.Body.append(data, length);
    return length;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    TTransfer& transfer = *static_cast<TTransfer*>(user);
    const std::size_t length = size * count;
    transfer.BytesReceived += length;
    std::string_view line(data, length);
    // Each answer's status line replaces the one before, so after interim answers the last one
    // remains.
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        transfer.StatusLine = line;
    }
    return length;
}

// "HTTP/1.1 404 Not Found" gives "Not Found".
std::string ReasonPhrase(std::string_view statusLine) {
    const std::size_t version = statusLine.find(' ');
    if (version == std::string_view::npos)
        return {};
    // With a single space, as in "HTTP/1.1 200", the phrase is empty.
    const std::size_t code = statusLine.find(' ', version + 1);
    return code == std::string_view::npos ? std::string()
                                          : std::string(statusLine.substr(code + 1));
}

// Runs the transfer, ending it when the peer stays silent for the read time-out after the
// connection; returns the transfer's result, or nothing when the read time-out ended it.
std::optional<CURLcode> RunTransfer(CURLM* multi, CURL* easy, const TTransfer& transfer,
                                    milliseconds readTimeout, std::string& failure) {
    // Unset until the connection exists, so the connect phase is bounded only by the connect and
    // total time-outs.
    std::optional<steady_clock::time_point> lastActivity;
    std::size_t bytesSeen = 0;
    int running = 1;
    while (running > 0) {
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) {
            failure = curl_multi_strerror(performed);
            return CURLE_RECV_ERROR;
        }
        if (running == 0)
            break;
        milliseconds wait = readTimeout;
        curl_off_t connectTime = 0;
        // The connect time stays 0 until connected; until then each poll simply waits a full read
        // time-out.
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime > 0) {
            const steady_clock::time_point now = steady_clock::now();
            // Any byte since the last pass restarts the idle clock.
            if (!lastActivity || transfer.BytesReceived != bytesSeen) {
                lastActivity = now;
                bytesSeen = transfer.BytesReceived;
            }
            const steady_clock::duration idle = now - *lastActivity;
            if (idle >= readTimeout)
                return std::nullopt;
            // Waits only for the idle budget left: a 500 ms read time-out after 120 ms of silence
            // gives a 380 ms poll, so expiry is noticed on time.
            wait = std::chrono::ceil<milliseconds>(readTimeout - idle);
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    int queued = 0;
    // Only one easy handle is added, so the first DONE message is its result.
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    }
    failure = "the HTTP transfer ended without a result";
    return CURLE_RECV_ERROR;
}

}  // namespace

THttpResponse PerformHttpRequest(const THttpRequest& request) {
    InitCurlOnce();
    THttpResponse response;

    // libcurl writes into this during the transfer, so it has to live until the result has been
    // read.
    char errorBuffer[CURL_ERROR_SIZE] = "";
    TTransfer transfer;
    transfer.MaxBytes = request.MaxAnswerBytes;
    std::unique_ptr<curl_slist, TSlistCleanup> headers;
    // The service gets the body at once, never asked for a "100 Continue" first.
    std::vector<std::string> headerLines = request.Headers;
    headerLines.push_back("Expect:");
    for (const std::string& header : headerLines) {
        curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
        if (appended == nullptr) {
            response.Error = "out of memory for the request headers";
            return response;
        }
        // An append can return the same head, and resetting to the pointer already held would free
        // the list; releasing it first avoids that.
        headers.release();
        headers.reset(appended);
    }
    const std::unique_ptr<CURL, TEasyCleanup> easyHandle(curl_easy_init());
    const std::unique_ptr<CURLM, TMultiCleanup> multiHandle(curl_multi_init());
    if (!easyHandle || !multiHandle) {
        response.Error = "cannot create an HTTP client";
        return response;
    }
    CURL* const easy = easyHandle.get();
    CURLM* const multi = multiHandle.get();

    // A zero or negative value becomes 1 ms, because libcurl treats 0 as no limit, and a zero read
    // time-out would end every transfer as soon as it connected.
    const milliseconds connectTimeout = std::max(request.ConnectTimeout, milliseconds(1));
    const milliseconds readTimeout = std::max(request.ReadTimeout, milliseconds(1));
    // An answer that keeps trickling in never meets the read time-out; this ends it anyway.
    const milliseconds totalTimeout = connectTimeout + 2 * readTimeout;

    curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
    // Only http is allowed, with no proxy and no redirects, so the request reaches just the given
    // address.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its time-outs, which matters when the call runs off the
    // main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // Any other method sends Body: POST as it is, and others such as PUT through the POST setup
    // under their own verb.
    if (request.Method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.Body.size()));
        // libcurl keeps this pointer rather than a copy; request outlives the transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body.c_str());
        if (request.Method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    }

    std::string failure;
    curl_multi_add_handle(multi, easy);
    const std::optional<CURLcode> result = RunTransfer(multi, easy, transfer, readTimeout, failure);
    long statusCode = 0;
    // Read before the handle is removed; it stays 0 when no answer arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &statusCode);
    curl_multi_remove_handle(multi, easy);

    response.StatusCode = static_cast<int>(statusCode);
    if (statusCode != 0)
        response.StatusText = ReasonPhrase(transfer.StatusLine);
    // The order of the checks matters: a time-out, then a multi failure, then a too-large answer,
    // whose aborted write would otherwise show as a plain write error.
    if (!result) {
        response.Error = "Read timed out.";
    } else if (!failure.empty()) {
        response.Error = failure;
    } else if (transfer.TooLarge) {
        response.Error =
            "The answer is larger than " + std::to_string(request.MaxAnswerBytes) + " bytes.";
    } else if (*result != CURLE_OK) {
        response.Error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(*result);
    } else if (statusCode < 200 || statusCode > 299) {
        // A non-2xx answer fails with its status line as the text, for example "HTTP/1.1 404 Not
        // Found".
        response.Error = transfer.StatusLine;
    } else {
        response.Ok = true;
        response.Body = std::move(transfer.Body);
        const char* contentType = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
            contentType != nullptr)
            response.ContentType = contentType;
    }
    return response;
}

// Walks the parameters after each ';': "text/xml; Charset=\"utf-8\"" gives utf-8. Names compare
// without case, quotes are stripped, and with no charset the result is empty.
std::string CharsetOf(std::string_view contentType) {
    std::size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = contentType.find(';', start + 1);
        // On the last parameter, end is npos, and the wrapped length makes substr take the rest.
        const std::string_view parameter = Trim(contentType.substr(start + 1, end - start - 1));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            SameText(Trim(parameter.substr(0, equals)), "charset")) {
            std::string_view value = Trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        start = end;
    }
    return {};
}

// A byte-order mark overrides the fallback and is dropped; without one, UTF-8 passes through as it
// is and any other fallback is converted.
std::string DecodeAnswer(std::string_view bytes, std::string_view fallbackEncoding) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return ConvertToUtf8(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF"))
        return ConvertToUtf8(bytes.substr(2), "UTF-16BE");
    if (SameText(fallbackEncoding, "UTF-8"))
        return std::string(bytes);
    return ConvertToUtf8(bytes, fallbackEncoding);
}
