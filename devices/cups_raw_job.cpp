#include "cups_raw_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "clock.h"

namespace {

using namespace std::chrono_literals;

constexpr int ConnectTimeLimitMilliseconds = 5000;
// libcups asks whether to go on waiting after every slice without an answer, so a stop ends a
// request within one slice (or, while it waits up to a second for the server's go-ahead to send
// a request, which it does without asking, at the end of that second).
constexpr double TimeoutSliceSeconds = 0.1;
constexpr auto RequestTimeLimit = 5s;

const char* const PrinterStatusAttributes[] = {"printer-state", "printer-state-reasons",
                                               "printer-state-message"};
const char* const JobStatusAttributes[] = {"job-state", "job-state-reasons",
                                           "job-printer-state-message"};

constexpr std::array<std::string_view, 4> UnansweredDeviceMessages = {
    "The printer may not exist or is unavailable at this time.",
    "The printer is unreachable at this time.",
    "The printer is in use.",
    "The printer is not responding.",
};

struct TIppDelete {
    void operator()(ipp_t* response) const { ippDelete(response); }
};
using TIppResponse = std::unique_ptr<ipp_t, TIppDelete>;

bool LastRequestSucceeded() {
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The code of a failed call; a failure that libcups did not give a status still counts as one.
int FailureCode() {
    return LastRequestSucceeded() ? IPP_STATUS_ERROR_INTERNAL : cupsLastError();
}

TRawJobResult SpoolerFailure(int code) {
    return {SpoolerErrorText(code), code};
}

std::string PrinterUri(const std::string& printerName) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", printerName.c_str());
    return uri;
}

// One connection to the server, every wait on it limited and ended by a stop.
class TCupsConnection {
  public:
    // Every wait also ends at the deadline, when one is given.
    TCupsConnection(const TCupsServer& server, std::stop_token stop,
                    std::optional<std::chrono::steady_clock::time_point> deadline = {})
        : FStop(stop),
          FCancelOnStop(stop, [this] { std::atomic_ref(FCancel).store(1); }),
          FDeadline(deadline) {
        FHttp = httpConnect2(server.Host.c_str(), server.Port, nullptr, AF_UNSPEC,
                             HTTP_ENCRYPTION_IF_REQUESTED, 1, ConnectTimeLimit(), &FCancel);
        if (FHttp != nullptr)
            httpSetTimeout(FHttp, TimeoutSliceSeconds, KeepWaiting, this);
    }
    ~TCupsConnection() {
        if (FHttp != nullptr)
            httpClose(FHttp);
    }
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;

    bool Connected() const { return FHttp != nullptr; }
    bool Stopped() const { return FStop.stop_requested(); }

    // The connection for one call; the call's wait starts now.
    http_t* ForCall() {
        FWaitStart = Clock().Monotonic();
        return FHttp;
    }

    TIppResponse Request(ipp_t* request, const char* resource) {
        return TIppResponse(cupsDoRequest(ForCall(), request, resource));
    }

  private:
    static int KeepWaiting(http_t*, void* data) {
        const auto* self = static_cast<const TCupsConnection*>(data);
        const auto now = Clock().Monotonic();
        const bool expired = now - self->FWaitStart >= RequestTimeLimit ||
                             (self->FDeadline && now >= *self->FDeadline);
        return expired || self->FStop.stop_requested() ? 0 : 1;
    }

    int ConnectTimeLimit() const {
        if (!FDeadline)
            return ConnectTimeLimitMilliseconds;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*FDeadline - Clock().Monotonic());
        return static_cast<int>(
            std::clamp<std::int64_t>(left.count(), 1, ConnectTimeLimitMilliseconds));
    }

    std::stop_token FStop;
    int FCancel = 0;
    std::stop_callback<std::function<void()>> FCancelOnStop;
    std::optional<std::chrono::steady_clock::time_point> FDeadline;
    std::chrono::steady_clock::time_point FWaitStart = Clock().Monotonic();
    http_t* FHttp = nullptr;
};

ipp_t* NewRequest(ipp_op_t operation, const std::string& printerUri) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

template <std::size_t N>
void AskFor(ipp_t* request, const char* const (&attributes)[N]) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(N), nullptr, attributes);
}

std::vector<std::string> Keywords(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_KEYWORD);
    for (int i = 0; i < ippGetCount(attribute); ++i)
        values.emplace_back(ippGetString(attribute, i, nullptr));
    return values;
}

int EnumValue(ipp_t* response, const char* name) {
    return ippGetInteger(ippFindAttribute(response, name, IPP_TAG_ENUM), 0);
}

std::string TextValue(ipp_t* response, const char* name) {
    const char* text = ippGetString(ippFindAttribute(response, name, IPP_TAG_TEXT), 0, nullptr);
    return text != nullptr ? text : "";
}

TIppResponse PrinterAttributes(TCupsConnection& connection, const std::string& printerUri) {
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri);
    AskFor(request, PrinterStatusAttributes);
    return connection.Request(request, "/");
}

// The queue and our job on it, read through our connection.
class TCupsStatusSource final : public TPrinterStatusSource {
  public:
    TCupsStatusSource(TCupsConnection& connection, const std::string& printerName,
                      const std::string& printerUri, int jobId)
        : FConnection(connection),
          FPrinterName(printerName),
          FPrinterUri(printerUri),
          FJobId(jobId) {}

    TPrinterStatus Read() override {
        TPrinterStatus status;
        const TIppResponse printer = PrinterAttributes(FConnection, FPrinterUri);
        if (!LastRequestSucceeded())
            return Failure(status);
        status.PrinterState = EnumValue(printer.get(), "printer-state");
        status.PrinterReasons = Keywords(printer.get(), "printer-state-reasons");
        const std::string printerMessage = TextValue(printer.get(), "printer-state-message");

        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(FConnection.ForCall(), &jobs, FPrinterName.c_str(), 0,
                                       CUPS_WHICHJOBS_ACTIVE);
        if (count < 0)
            return Failure(status);
        for (int i = 0; i < count; ++i)
            status.ActiveJobStates.push_back(jobs[i].state);
        cupsFreeJobs(count, jobs);

        ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, FPrinterUri);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", FJobId);
        AskFor(request, JobStatusAttributes);
        const TIppResponse job = FConnection.Request(request, "/");
        if (!LastRequestSucceeded())
            return Failure(status);
        status.OwnJobState = EnumValue(job.get(), "job-state");
        status.DeviceUnreachable = DeviceUnreachable(status, printerMessage, job.get());
        return status;
    }

  private:
    static TPrinterStatus Failure(TPrinterStatus status) {
        status.Status = FailureCode();
        return status;
    }

    // A device that does not answer leaves no state or reason behind: the backend keeps
    // retrying and only says so in the state message (in the server's language; these are the
    // texts of the network backend's connection failures).
    static bool DeviceUnreachable(const TPrinterStatus& status, const std::string& printerMessage,
                                  ipp_t* job) {
        const bool connecting =
            std::any_of(status.PrinterReasons.begin(), status.PrinterReasons.end(),
                        [](const std::string& reason) {
                            return ReasonWithoutSeverity(reason) == "connecting-to-device";
                        });
        const auto unanswered = [](const std::string& message) {
            return std::find(UnansweredDeviceMessages.begin(), UnansweredDeviceMessages.end(),
                             message) != UnansweredDeviceMessages.end();
        };
        return connecting || unanswered(printerMessage) ||
               unanswered(TextValue(job, "job-printer-state-message"));
    }

    TCupsConnection& FConnection;
    const std::string& FPrinterName;
    const std::string& FPrinterUri;
    const int FJobId;
};

// Whether the queue answers for itself.
bool OpenPrinter(TCupsConnection& connection, const std::string& printerUri) {
    if (!connection.Connected())
        return false;
    PrinterAttributes(connection, printerUri);
    return LastRequestSucceeded();
}

// Create-Job; the job's id, or 0 when the server refused.
int CreateJob(TCupsConnection& connection, const std::string& printerUri,
              const std::string& documentName) {
    ipp_t* request = NewRequest(IPP_OP_CREATE_JOB, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 documentName.c_str());
    const TIppResponse response = connection.Request(request, "/");
    if (!LastRequestSucceeded())
        return 0;
    return ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
}

// Starts the job's one document and writes all its bytes; false when either step failed.
bool WriteDocument(TCupsConnection& connection, const std::string& printerName, int jobId,
                   const std::string& documentName, std::string_view job) {
    return cupsStartDocument(connection.ForCall(), printerName.c_str(), jobId, documentName.c_str(),
                             CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
           cupsWriteRequestData(connection.ForCall(), job.data(), job.size()) ==
               HTTP_STATUS_CONTINUE;
}

TRawJobResult OpenFailure(const std::string& printerName) {
    return {"ERROR : Couldn't open printer " + printerName};
}

// A step before the document's last byte failed; after a stop, the failure was the stop's.
TRawJobResult Unspooled(const TCupsConnection& connection, TRawJobResult failure, int jobId = 0) {
    if (connection.Stopped()) {
        failure.StoppedBeforeSpooled = true;
        failure.UnspooledJobId = jobId;
    }
    return failure;
}

// Opens the queue and hands it the job; the job's id, or the result of a failure.
std::variant<int, TRawJobResult> SpoolJob(TCupsConnection& connection, const std::string& name,
                                          const std::string& printerUri,
                                          const std::string& document, std::string_view job) {
    if (!OpenPrinter(connection, printerUri))
        return Unspooled(connection, OpenFailure(name));
    const int jobId = CreateJob(connection, printerUri, document);
    if (jobId == 0)
        return Unspooled(connection, SpoolerFailure(FailureCode()));
    if (WriteDocument(connection, name, jobId, document, job)) {
        cupsFinishDocument(connection.ForCall(), name.c_str());
        // A stop while the answer is awaited leaves the whole document to the spooler, and is
        // no error of the job's.
        if (LastRequestSucceeded() || connection.Stopped())
            return jobId;
    } else if (connection.Stopped()) {
        // After a stop the waits on this connection end at once: the cancel is the caller's.
        return Unspooled(connection, SpoolerFailure(FailureCode()), jobId);
    }
    const int code = FailureCode();
    // A job that holds no complete document would wait in the queue for good.
    cupsCancelJob2(connection.ForCall(), name.c_str(), jobId, 0);
    return SpoolerFailure(code);
}

}  // namespace

TCupsServer DefaultCupsServer() {
    return {cupsServer(), ippPort()};
}

TRawJobResult SendRawJob(std::string_view printerName, std::string_view documentName,
                         std::string_view job, std::stop_token stop, const TCupsServer& server) {
    const std::string name(printerName);
    // An empty name would reach CUPS's default queue: it names no printer.
    if (name.empty())
        return OpenFailure(name);
    TCupsConnection connection(server, stop);
    const std::string printerUri = PrinterUri(name);
    const auto spooled = SpoolJob(connection, name, printerUri, std::string(documentName), job);
    if (const auto* failure = std::get_if<TRawJobResult>(&spooled))
        return *failure;

    TCupsStatusSource source(connection, name, printerUri, std::get<int>(spooled));
    TStopWaiter waiter;
    return WatchJobStatus(source, waiter, stop);
}

TRawJobResult SendRawJobUnwatched(std::string_view printerName, std::string_view documentName,
                                  std::string_view job,
                                  std::chrono::steady_clock::time_point deadline,
                                  const TCupsServer& server) {
    const std::string name(printerName);
    if (name.empty())
        return OpenFailure(name);
    TCupsConnection connection(server, {}, deadline);
    const auto spooled =
        SpoolJob(connection, name, PrinterUri(name), std::string(documentName), job);
    if (const auto* failure = std::get_if<TRawJobResult>(&spooled))
        return *failure;
    return {};
}

void CancelRawJob(std::string_view printerName, int jobId,
                  std::chrono::steady_clock::time_point deadline, const TCupsServer& server) {
    TCupsConnection connection(server, {}, deadline);
    if (connection.Connected())
        cupsCancelJob2(connection.ForCall(), std::string(printerName).c_str(), jobId, 0);
}
