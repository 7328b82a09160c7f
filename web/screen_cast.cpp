// The web control server's screen casting: the settings, the capture and the thread that
// triggers it.
#include "screen_cast.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>

#include "clock.h"
#include "gui_thread.h"
#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "web_connection.h"
#include "web_server.h"

namespace {

constexpr const char* LogCategory = "ZuvWebServer_";
constexpr auto CheckInterval = std::chrono::milliseconds(100);
// ".\%s.jpg" filled with "Screenshot": the file in the current folder, as pages name it.
constexpr const char* ScreenshotName = ".\\Screenshot.jpg";

// Keys are matched without regard to case. An unknown key maps to plq_Blackout, so its entry is
// only chosen when the state is plq_Blackout.
TPELK_State ScreenCastState(const std::string& key) {
    static constexpr struct {
        const char* Key;
        TPELK_State State;
    } States[] = {{"on_order", plq_Order},
                  {"on_ssv", plq_SSV},
                  {"on_total", plq_EndScreen},
                  {"on_carpresence", plq_CarDetected},
                  {"on_welcome", plq_Welcome}};
    for (const auto& entry : States) {
        if (SameText(key, entry.Key))
            return entry.State;
    }
    return plq_Blackout;
}

// A member that is missing or no int32 number counts 0.
std::int32_t IntMember(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number_integer())
        return 0;
    // Any value outside the int32 range becomes 0. For example, 3000000000 gives 0, and a fraction
    // such as 1.5 is not an integer, so it also gives 0.
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        return value <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(value)
                                                                 : 0;
    }
    const auto value = member->get<std::int64_t>();
    return value >= std::numeric_limits<std::int32_t>::min() &&
                   value <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::int32_t>(value)
               : 0;
}

// Written under a temporary name and renamed into place, so that a page fetching it never gets
// half a picture; empty when saved, else the reason.
std::string SaveJpeg(const QImage& picture, const std::string& fileName) {
    QSaveFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString().toStdString();
    QImageWriter writer(&file, "jpeg");
    if (!writer.write(picture))
        return writer.errorString().toStdString();
    // QSaveFile discards the temporary file unless commit succeeds, and only commit moves it over
    // the old picture.
    if (!file.commit())
        return file.errorString().toStdString();
    return {};
}

}  // namespace

// Holds the entry chosen for the current state. It also holds either a picture already taken on
// the GUI thread or the grab that SendScreenCast still has to run.
struct TWebUiHttpServer::TScreenCastFrame {
    TScreenCastSettings Settings;
    QImage Picture;
    // Set when the picture is taken on the capture's thread.
    TScreenGrab CaptureThreadGrab;
};

// Clears the list first, so each load replaces the previous entries. A line without '=' gives a
// key with an empty value, which does not parse as an object and is skipped. The lock is released
// between steps because AddScreenCastSetting takes it itself. When no line gives a usable entry,
// the default entry is added, so a load always leaves at least one entry.
void TWebUiHttpServer::LoadScreenCastSettings(const std::vector<std::string>& aLines) {
    {
        const std::lock_guard lock(FSCSettingsLock);
        FSCSettings.clear();
    }
    for (const std::string& line : aLines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            AddScreenCastSetting(line, {});
        else
            AddScreenCastSetting(line.substr(0, equals), line.substr(equals + 1));
    }
    const std::lock_guard lock(FSCSettingsLock);
    if (FSCSettings.empty())
        FSCSettings.push_back(DefaultScreenCastSettings);
}

void TWebUiHttpServer::AddScreenCastSetting(const std::string& aKey, const std::string& aValue) {
    // Upper-cased as a whole, so that member names are read without regard to case.
    const nlohmann::json value = nlohmann::json::parse(AsciiUpperCase(aValue), nullptr, false);
    if (!value.is_object()) {
        V_LogFile(LogCategory, "Screen cast setting not read: " + aKey);
        return;
    }
    TScreenCastSettings entry;
    entry.PELKState = ScreenCastState(aKey);
    entry.Refresh = IntMember(value, "INTERVAL");
    entry.Left = IntMember(value, "LEFT");
    entry.Top = IntMember(value, "TOP");
    entry.Width = IntMember(value, "WIDTH");
    entry.Height = IntMember(value, "HEIGHT");
    // When the resize members are missing, the sent size equals the captured size. For example,
    // {"width":800,"height":600} is sent at 800x600 without scaling.
    entry.ResizeWidth =
        value.contains("RESIZEWIDTH") ? IntMember(value, "RESIZEWIDTH") : entry.Width;
    entry.ResizeHeight =
        value.contains("RESIZEHEIGHT") ? IntMember(value, "RESIZEHEIGHT") : entry.Height;
    // An entry whose INTERVAL is missing, zero or negative is read but not kept.
    if (entry.Refresh <= 0)
        return;
    const std::lock_guard lock(FSCSettingsLock);
    FSCSettings.push_back(entry);
}

// Picks the first entry for the state, else the last plq_SSV entry, else the first entry. For
// example, with [on_order, on_ssv A, on_ssv B] and the welcome state, B is chosen.
TScreenCastSettings TWebUiHttpServer::GetScreenCastSettings(TPELK_State aState) const {
    const std::lock_guard lock(FSCSettingsLock);
    if (FSCSettings.empty())
        return {};
    const auto own =
        std::find_if(FSCSettings.begin(), FSCSettings.end(),
                     [aState](const auto& entry) { return entry.PELKState == aState; });
    if (own != FSCSettings.end())
        return *own;
    const auto slideShow =
        std::find_if(FSCSettings.rbegin(), FSCSettings.rend(),
                     [](const auto& entry) { return entry.PELKState == plq_SSV; });
    if (slideShow != FSCSettings.rend())
        return *slideShow;
    return FSCSettings.front();
}

void TWebUiHttpServer::SetScreenGrab(TScreenGrab aGrab, TGrabThread aThread) {
    FScreenGrab = std::move(aGrab);
    FScreenGrabThread = aThread;
}

// Captures only run when at least one connection is a WebSocket session. An exception during the
// check is logged and counts as no such connection.
bool TWebUiHttpServer::WebSocketClientConnected() {
    try {
        const std::lock_guard lock(FConnectionsLock);
        return std::any_of(
            FConnections.begin(), FConnections.end(),
            [](const TOpenConnection& open) { return open.Connection->IsWebSocketSession(); });
    } catch (const std::exception& e) {
        V_LogFile(LogCategory, std::string("Exception on check active connections: ") + e.what());
        return false;
    }
}

// Runs on the GUI thread through CaptureScreenCast. FScreenFeedback marks a capture that is still
// being sent, so a new one is refused until CaptureScreenCast clears the flag. If building the
// frame throws, the flag is reset here before the exception goes on.
std::optional<TWebUiHttpServer::TScreenCastFrame> TWebUiHttpServer::GrabScreenCast() {
    if (!Active() || FScreenFeedback)
        return std::nullopt;
    if (!WebSocketClientConnected())
        return std::nullopt;
    {
        const std::lock_guard lock(FSCSettingsLock);
        if (FSCSettings.empty())
            return std::nullopt;
    }
    FScreenFeedback = true;
    try {
        TScreenCastFrame frame{GetScreenCastSettings(CurrentState()), {}, {}};
        const TScreenCastSettings& area = frame.Settings;
        // For the capture thread, only the grab is copied and the picture is taken later in
        // SendScreenCast. For the GUI thread, the picture is taken now. With no grab set, the
        // picture stays a null QImage.
        if (FScreenGrabThread == TGrabThread::Capture)
            frame.CaptureThreadGrab = FScreenGrab;
        else if (FScreenGrab)
            frame.Picture = FScreenGrab(area.Left, area.Top, area.Width, area.Height);
        return frame;
    } catch (...) {
        FScreenFeedback = false;
        throw;
    }
}

// Without a frame it returns at once. In that case GrabScreenCast either never set FScreenFeedback
// or reset it while throwing.
void TWebUiHttpServer::CaptureScreenCast(std::stop_token stop) {
    std::optional<TScreenCastFrame> frame;
    try {
        RunOnGuiThread([&] { frame = GrabScreenCast(); }, std::nullopt, stop);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Screen capture failed: ") + e.what());
    }
    if (!frame)
        return;
    try {
        SendScreenCast(std::move(*frame));
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Screen cast failed: ") + e.what());
    }
    // Cleared even when sending failed, so a later turn can capture again.
    FScreenFeedback = false;
}

void TWebUiHttpServer::SendScreenCast(TScreenCastFrame frame) {
    const TScreenCastSettings& entry = frame.Settings;
    if (frame.CaptureThreadGrab)
        frame.Picture = frame.CaptureThreadGrab(entry.Left, entry.Top, entry.Width, entry.Height);
    QImage picture = std::move(frame.Picture);
    // A failed scale, for example of a null picture or to a zero size, is logged, and the unscaled
    // picture is saved instead.
    if (entry.ResizeWidth != entry.Width || entry.ResizeHeight != entry.Height) {
        QImage scaled = picture.scaled(entry.ResizeWidth, entry.ResizeHeight, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
        if (scaled.isNull()) {
            V_LogFile(LogCategory, "Exception on screenshot resize: cannot scale " +
                                       std::to_string(picture.width()) + "x" +
                                       std::to_string(picture.height()) + " to " +
                                       std::to_string(entry.ResizeWidth) + "x" +
                                       std::to_string(entry.ResizeHeight));
        } else {
            picture = std::move(scaled);
        }
    }
    // A failed save is only logged. The message is still broadcast and points at whatever file is
    // already there.
    const std::string failure = SaveJpeg(picture, NormalizePath(ScreenshotName));
    if (!failure.empty())
        V_LogFile(LogCategory, "Exception on save screenshot: " + failure);

    nlohmann::ordered_json image;
    // The tick count makes each src different, so pages fetch the new picture rather than a cached
    // one.
    image["src"] = std::string(ScreenshotName) + "?dummy=" + std::to_string(TickCount64());
    // The reported size is the resize size, even when scaling failed.
    image["width"] = entry.ResizeWidth;
    image["height"] = entry.ResizeHeight;
    nlohmann::ordered_json message;
    message["type"] = "Image";
    message["images"] = nlohmann::ordered_json::array({image});
    Broadcast(message.dump());
    FSecondsTilRefresh = entry.Refresh;
}

// Counts passes of the thread's loop, one about every 100 ms, and gives 0 while no thread exists.
std::uint64_t TWebUiHttpServer::ScreenCastTurns() const {
    return FScreenShotThread ? FScreenShotThread->Turns() : 0;
}

// FThread is declared after FOwner and FTurns, so both are initialized before Execute starts on
// the new thread.
TScreenshotThread::TScreenshotThread(TWebUiHttpServer& owner)
    : FOwner(owner), FThread([this](std::stop_token stop) { Execute(stop); }) {}

TScreenshotThread::~TScreenshotThread() {
    // request_stop wakes the stop-aware wait in Execute at once, so join does not wait out the 100
    // ms interval.
    FThread.request_stop();
    FThread.join();
}

void TScreenshotThread::Execute(std::stop_token stop) {
    // The start counts as the end of a capture: the first comes one period after it.
    auto lastCapture = Clock().Monotonic();
    std::mutex sleepLock;
    std::condition_variable_any sleeping;
    while (!stop.stop_requested()) {
        try {
            // The period in milliseconds is read on every pass, so a new setting takes effect
            // without a restart, and a period of 0 or less skips capturing. Time is measured from
            // the end of the last capture. With a period of 1000 ms and checks every 100 ms, one
            // capture ends and the next starts about 1.0 to 1.1 s later.
            const std::int64_t period = FOwner.ScreenCastPeriod();
            if (period > 0 &&
                Clock().Monotonic() - lastCapture > std::chrono::milliseconds(period)) {
                FOwner.CaptureScreenCast(stop);
                lastCapture = Clock().Monotonic();
            }
        } catch (const std::exception& e) {
            V_LogFile("Errors_", std::string("Screenshot thread: ") + e.what());
        }
        ++FTurns;
        std::unique_lock lock(sleepLock);
        // The predicate is always false, so the wait returns only after the interval or on a stop
        // request. The local mutex and condition variable exist only to give a sleep that a stop
        // request can cut short.
        sleeping.wait_for(lock, stop, CheckInterval, [] { return false; });
    }
}
