/*
 * Asks a camera's status address over HTTP and turns the reply into a yes or no for "has a
 * picture", then repeats that on a thread. FetchStatusBody sets up one libcurl easy handle whose
 * two callbacks fill a shared TStatusReply. It drives the handle through a multi handle in
 * RunTransfer, so that a stop token can break the wait. It then sorts the outcome into a body or
 * an error text. GetVideoStatus reduces that to a bool. TVideoStatusThread::Execute calls it once
 * per interval and stores the answer in the atomic that VideoStatus reads.
 */
#include "video_status_thread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "clock.h"
#include "curl_handles.h"
#include "log_file.h"
#include "pelk_types.h"

namespace {

// In milliseconds, as a long, because the *_MS curl options take a long. It is used for both the
// connect limit and the whole-transfer limit.
constexpr long StatusTimeoutMs = 3000;
// Compared against the size already held plus the incoming chunk, before appending, so Body never
// grows past this.
constexpr std::size_t MaxStatusBodyBytes = 1024 * 1024;
// How often Execute wakes to look at the clock and the stop token; a check falls due at most about
// this late.
constexpr std::chrono::milliseconds PollPeriod{100};
// Upper bound of one poll. A stop wakes the poll earlier through curl_multi_wakeup, and the bound
// lets curl_multi_perform run its own timeouts.
constexpr int TransferWaitMs = 1000;

// Shared by both callbacks through their user pointer. TooLarge tells the size cutoff apart from
// other write failures, since both reach curl as a short write.
struct TStatusReply {
    std::string Body;
    std::string StatusLine;
    bool TooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    TStatusReply& reply = *static_cast<TStatusReply*>(user);
    const std::size_t length = size * count;
    // With 1,040,000 bytes held and a 16,384-byte chunk, the total is 1,056,384, which exceeds
    // 1,048,576, so the chunk is dropped and the reply is flagged.
    if (reply.Body.size() + length > MaxStatusBodyBytes) {
        reply.TooLarge = true;
        return 0;  // ends the transfer
    }
    reply.Body.append(data, length);
    return length;
}

// Called once per header line, the status line included; each line that starts with "HTTP/"
// replaces the previous one, so the last status line seen is kept.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    TStatusReply& reply = *static_cast<TStatusReply*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // The line arrives with its CRLF, which would otherwise end up in the logged error.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        reply.StatusLine = line;
    }
    // Returning anything other than the full length would make curl abort the transfer.
    return length;
}

// Runs the transfer until it ends or a stop is asked; the transfer's result, or nothing after
// a stop.
std::optional<CURLcode> RunTransfer(CURLM* multi, std::stop_token stop) {
    // A stop wakes the poll at once.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    // Starts at 1 so curl_multi_perform runs at least once.
    int running = 1;
    while (running > 0) {
        if (stop.stop_requested())
            return std::nullopt;
        // A multi-handle failure has no transfer code of its own, so it is reported as a receive
        // error.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_RECV_ERROR;
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, TransferWaitMs, nullptr);
    }
    int queued = 0;
    // Once nothing is running, the single easy handle's CURLMSG_DONE carries the transfer result;
    // without that message a receive error is returned.
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

// The body of a good reply; nothing after a stop or a failure, which error then tells.
std::optional<std::string> FetchStatusBody(const std::string& address, std::stop_token stop,
                                           std::string& error) {
    InitCurlOnce();
    // Both handles are owned here. The easy handle is taken off the multi handle before either is
    // freed.
    const std::unique_ptr<CURL, TEasyCleanup> easyHandle(curl_easy_init());
    const std::unique_ptr<CURLM, TMultiCleanup> multiHandle(curl_multi_init());
    if (!easyHandle || !multiHandle) {
        error = "cannot create an HTTP client";
        return std::nullopt;
    }
    CURL* const easy = easyHandle.get();
    // Starts empty so the code after the transfer can tell whether curl filled it and, if not,
    // fall back to curl_easy_strerror.
    char errorBuffer[CURL_ERROR_SIZE] = "";
    TStatusReply reply;
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    // Without it libcurl would speak RTSP to a stream's own address.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, as this runs off the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect then ends as a 3xx reply and is reported through the status-code branch.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, StatusTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, StatusTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply);

    curl_multi_add_handle(multiHandle.get(), easy);
    const std::optional<CURLcode> result = RunTransfer(multiHandle.get(), stop);
    long statusCode = 0;
    // Read before the handle leaves the multi handle; it stays 0 when no reply arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &statusCode);
    curl_multi_remove_handle(multiHandle.get(), easy);

    // After a stop the error stays empty, and GetVideoStatus does not log it.
    if (!result)
        return std::nullopt;
    // Checked before the curl result, because the cutoff surfaces as a write error whose curl text
    // would hide the real reason.
    if (reply.TooLarge) {
        error = "the reply is larger than " + std::to_string(MaxStatusBodyBytes) + " bytes";
    } else if (*result != CURLE_OK) {
        error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(*result);
    } else if (statusCode < 200 || statusCode > 299) {
        error = reply.StatusLine.empty() ? "HTTP status " + std::to_string(statusCode)
                                         : reply.StatusLine;
    } else {
        return std::move(reply.Body);
    }
    return std::nullopt;
}

}  // namespace

bool GetVideoStatus(const std::string& address, std::stop_token stop) {
    std::string error;
    const std::optional<std::string> body = FetchStatusBody(address, stop, error);
    if (!body) {
        // A failure that coincides with a stop request is not logged either.
        if (!stop.stop_requested())
            V_LogFile("MediaPlayer_Debug",
                      "ERROR [GetVideoStatus] - Could not interogate Cam status " +
                          MaskUrlCredentials(address) + " : " + error);
        return false;
    }
    // An empty body contains no "no video", so it counts as a picture.
    return body->find("no video") == std::string::npos;
}

TVideoStatusThread::TVideoStatusThread(std::string statusURL,
                                       std::uint32_t statusCheckIntervalSeconds,
                                       TCheckStatusType checkStatusType)
    : FStatusURL(std::move(statusURL)),
      FStatusCheckInterval(statusCheckIntervalSeconds),
      FCheckStatusType(checkStatusType),
      FStarted(Clock().Monotonic()),
      FThread([this](std::stop_token stop) { Execute(std::move(stop)); }) {}

void TVideoStatusThread::Execute(std::stop_token stop) {
    // The seconds are widened to 64 bits before multiplying: 4,294,967 s times 1000 would overflow
    // 32 bits. An interval of 0 checks at every wake.
    const std::chrono::milliseconds interval(std::uint64_t{FStatusCheckInterval} * 1000);
    // Counting from FStarted rather than the thread's start keeps the first check one interval
    // after construction.
    std::chrono::steady_clock::time_point lastCheck = FStarted;
    while (!stop.stop_requested()) {
        try {
            // Strictly greater: with a 10 s interval, the check runs at the first wake after 10 s
            // have passed.
            if (Clock().Monotonic() - lastCheck > interval) {
                FVideoStatus = GetVideoStatus(FStatusURL, stop);
                // Taken after the check, so a check's own duration (up to 3 s) does not eat into
                // the next interval.
                lastCheck = Clock().Monotonic();
            }
        } catch (const std::exception& e) {
            // lastCheck is not updated, so a check that throws is retried at the next wake.
            V_LogFile("Errors_", std::string("Exception in the video status thread: ") + e.what());
        }
        std::unique_lock lock(FSleepLock);
        // The predicate is never true, so this is a timed sleep of PollPeriod that a stop request
        // ends at once.
        FWakeUp.wait_for(lock, stop, PollPeriod, [] { return false; });
    }
}
