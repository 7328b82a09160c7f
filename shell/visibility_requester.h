#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class TQuarnSDK;

// Asks the host platform to show or hide the display, one request at a time, on the GUI thread
// and without blocking it. A request asks the host up to aRetry + 1 times, a second apart while
// the host refuses; once the host accepts, it waits up to 30 s for the host to report the new
// visibility (DidAppear or DidDisappear). Its result goes to a completion callback. The pauses
// and the wait run on the program's clock, looked at every poll interval.
class TVisibilityRequester {
  public:
    using TCompletion = std::function<void(bool Result)>;
    using TQuarnVisible = std::function<bool()>;

    static constexpr std::chrono::milliseconds RetryPause{1000};
    static constexpr std::chrono::milliseconds ConfirmationLimit{30000};
    static constexpr std::chrono::milliseconds DefaultPollInterval{100};

    // sdk: the host, or null when there is none. willHide: the setting WillHide of QUARN, which
    // lets requests reach the host. quarnVisible: whether the host reports the display shown.
    TVisibilityRequester(TQuarnSDK* sdk, bool willHide, TQuarnVisible quarnVisible,
                         std::chrono::milliseconds pollInterval = DefaultPollInterval);
    // A pending request completes with false.
    ~TVisibilityRequester();
    TVisibilityRequester(const TVisibilityRequester&) = delete;
    TVisibilityRequester& operator=(const TVisibilityRequester&) = delete;

    // Starts a request to show (true) or hide (false) the display; false, with nothing started
    // and done never called, while another request is pending. Without a host, or when the
    // visibility is already aValue, done gets whether it is aValue before this returns; so it
    // does, with true, when WillHide is off. The host is asked from the event loop only, never
    // inside this call.
    bool ChangeVisibility(bool aValue, int aRetry, TCompletion done);

    bool Busy() const { return FPending.has_value(); }
    bool QuarnVisible() const { return FQuarnVisible(); }

  private:
    struct TRequest {
        bool Value = false;
        int Retry = 0;
        TCompletion Done;
        int Requests = 0;
        bool Accepted = false;
        std::chrono::steady_clock::time_point NextRequest;
        std::chrono::steady_clock::time_point WaitStart;
    };

    void Poll();
    void Finish(std::chrono::steady_clock::time_point now);

    TQuarnSDK* const FSDK;
    const bool FWillHide;
    const TQuarnVisible FQuarnVisible;
    std::optional<TRequest> FPending;
    QTimer FTimer;
};
