/*
 * Runs the display window from construction to destruction. The constructor sets up the frameless
 * window and its two timers. FormCreate reads plq.ini, joins the host platform when it is there,
 * and builds the screen controller, visibility requester, web server, Dax2 server and one-second
 * tick thread. FormClose tears these down in a fixed order. Painting copies the off-screen bitmap
 * onto the window, rendering into it first when the controller asks for it. Host callbacks arrive
 * on host threads, pass the FHostCallbacks gate and are posted to the GUI thread; shutdown closes
 * the gate before freeing what they use.
 */
#include "main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "clock.h"
#include "dax2_server.h"
#include "debug_class.h"
#include "display_canvas.h"
#include "freezing_watchdog.h"
#include "guard_program.h"
#include "gui_thread.h"
#include "log_file.h"
#include "net_utils.h"
#include "package_update.h"
#include "package_update_settings.h"
#include "paths.h"
#include "pelk_application.h"
#include "pelk_types.h"
#include "program_info.h"
#include "screen_cast.h"
#include "screen_controller.h"
#include "text_case.h"
#include "visibility_routes.h"
#include "web_server.h"
#include "zuv_quarn_tweet.h"
#include "zuv_thread.h"

namespace {

// Set by the constructor and cleared by the destructor; MainForm() returns it.
TMainForm* TheMainForm = nullptr;

constexpr int InitialWidth = 800;
constexpr int InitialHeight = 600;
// Milliseconds between forced repaints while timerrepaint runs; the constructor never starts it,
// and CreateContainer hands it to the controller as its RepaintTimer.
constexpr int RepaintInterval = 5000;
// 12 * 60 * 60 * 1000 = 43,200,000 ms, twelve hours, which still fits in an int.
constexpr int LogPurgeInterval = 12 * 60 * 60 * 1000;
// Log files of today and the 28 days before are kept.
constexpr int LogKeepDays = 28;
// Bound on how long shutdown waits for host callbacks already inside the gate.
constexpr std::chrono::milliseconds HostCallbackWaitLimit{2000};
// How long closing waits for the peers to be told of the shutdown.
constexpr std::chrono::milliseconds PeerShutdownWaitLimit{10000};

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Turns a captured exception into log text for the catch (...) blocks: what() for a
// std::exception, a fixed text for anything else.
std::string ExceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A missing key reads as "false", so only a value that SameText matches with "true" turns the
// option on.
bool SettingIsTrue(const TSettingsLoader& settings, const char* section, const char* key) {
    return SameText(settings.ReadString(section, key, "false"), "true");
}

}  // namespace

TMainForm* MainForm() {
    return TheMainForm;
}

// Only the log purge timer starts here; everything else waits for FormCreate.
TMainForm::TMainForm(TQuarnSDKBinding& host) : FHost(host) {
    TheMainForm = this;
    setWindowTitle(QStringLiteral("ZUV 2.x"));
    setWindowFlag(Qt::FramelessWindowHint);
    // Every paint covers the whole window with the off-screen bitmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(0, 0, InitialWidth, InitialHeight);

    timerrepaint.setObjectName(QStringLiteral("timerrepaint"));
    timerrepaint.setInterval(RepaintInterval);
    QObject::connect(&timerrepaint, &QTimer::timeout, [this] { timerrepaintTimer(); });
    t_deletelogs.setObjectName(QStringLiteral("t_deletelogs"));
    t_deletelogs.setInterval(LogPurgeInterval);
    QObject::connect(&t_deletelogs, &QTimer::timeout, [this] { t_deletelogsTimer(); });
    // The first purge runs twelve hours after construction, not at start.
    t_deletelogs.start();
}

TMainForm::~TMainForm() {
    // FCreated is set as FormCreate's last step, so any throw during start-up takes the else
    // branch.
    if (FCreated) {
        FormClose();
    } else {
        // Start-up ended early (the host refused the app): the form goes without its closing
        // lines, but nothing it made may be called afterwards.
        BeginShutdown();
        // The gate is closed first, so no host callback can reach what is freed below.
        FHostCallbacks.Close(HostCallbackWaitLimit);
        thTickSecond.reset();
        FKeepAliveQuarnSDK.reset();
        // Peer messaging is stopped before the SDK is released but freed only afterwards, because
        // it is registered with the host.
        if (FPeerMessaging)
            FPeerMessaging->Stop();
        if (FSDK != nullptr)
            FHost.DestroySDK();
        FPeerMessaging.reset();
        if (FContainer)
            FContainer->OnStateChanged = nullptr;
        StopWebServer();
        FRequester.reset();
        FContainer.reset();
        FDaxServer.reset();
        SetSettingsLoader(nullptr);
    }
    TheMainForm = nullptr;
}

void TMainForm::FormCreate() {
    // When the banners folder does not exist under the program folder, "graphics\\" is used
    // instead.
    if (!DirectoryExists(ResolvePath(ProgramFolder(), BannersFolder())))
        SetBannersFolder("graphics\\");

    FSettings = std::make_unique<TSettingsLoader>(ProgramFolder() + "plq.ini");
    // The loader is published program-wide; closing and the destructor clear it before it is
    // freed.
    SetSettingsLoader(FSettings.get());
    // The default of 3 is above 2, so a backup goes to plq_bkp.ini unless [DEBUG] Verbose is 2 or
    // lower.
    if (FSettings->ReadInteger("DEBUG", "Verbose", 3) > 2)
        SaveSettingsBackup();

    backCanvas = std::make_unique<TDisplayCanvas>(width(), height());
    LoadPackageUpdateSettings(*FSettings);
    ReleaseHeldPackage();
    RemoveUpdateLeftovers();

    // StartWithHost throws EQuarnRefused when refused; FCreated then stays false.
    if (FHost.IsSDKAvailable())
        StartWithHost();
    const std::string shareRoot = FSettings->ReadString("GENERAL", "ShareRoot", "");
    if (!shareRoot.empty())
        SetShareRoot(shareRoot);

    // The debug logger exists only from here, which is why earlier steps log with V_LogFile.
    DebugClass = std::make_unique<TDebugClass>(1, "ZuvDebug_");
    DebugClass->DebugLog("STARTING PELK ver " + GetAppVersion(4) + " " + ApplicationTitle, 1);
    DebugClass->SetMode(FSettings->ReadInteger("Debug", "Verbose", 1));

    CreateContainer();
    // Whatever it applied is loaded next anyway.
    ApplyChannelPackages();

    FContainer->LoadProgram(ProgramFolder() + "data/program.xml");
    DebugClass->DebugLog("Program loaded", vlDebug);
    FContainer->LoadGlobalPLQItems();

    // OnStateChanged is not wired yet, so this initial state reaches no visibility request.
    FContainer->setState(plq_SSV);
    FContainer->EveryMinuteHandler();

    // The requester reads the controller's visibility through an atomic load, since it may ask
    // from outside the GUI thread.
    FRequester = std::make_unique<TVisibilityRequester>(
        FSDK, FWillHide, [this] { return FContainer->FQuarnVisible.load(); });
    // StateChanged dereferences FRequester, so it is wired only after the requester exists.
    FContainer->OnStateChanged = [this] { StateChanged(); };

    StartWebServer();
    DebugClass->DebugLog("WebServer initialized", vlDebug);
    StartDax2Connector();
    DebugClass->DebugLog("Dax2 initialized", vlDebug);

    // FQuarnVisible starts true; the first request asks to show unless StartHidden was set, with 3
    // retries.
    FContainer->FQuarnVisible = true;
    ChangeVisibility(!FStartHidden, 3);

    StartGuardProgram(ProgramFolder());

    // The window handle reaches the host only when there is one.
    if (FSDK != nullptr)
        FSDK->AttachWindow(static_cast<std::uint64_t>(winId()), 0);

    thTickSecond = std::make_unique<TZuvThread>([this](TZuvThread&) { OnTickSecond(); }, 1000);
    DebugClass->DebugLog("TickSecond thread created", vlDebug);

    // Both flags are set last, so OnTickSecond does no controller work until start-up has
    // finished.
    FCreated = true;
    FFormVisible = true;
}

void TMainForm::SaveSettingsBackup() {
    try {
        FSettings->SaveSettingsToFile(ProgramFolder() + "plq_bkp.ini");
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception om Save plq_bkp.ini: ") + e.what());
    }
}

// Callbacks and peer messaging are registered before InitializeApp. On refusal the reason is
// logged and reported as the program end, then EQuarnRefused is thrown.
void TMainForm::StartWithHost() {
    FSDK = FHost.GetSDK();
    const std::string appIdentifier = FSettings->ReadString("QUARN", "QuarnAppIdentifier", "0");
    const std::string appKey = FSettings->ReadString("QUARN", "QuarnAppKey", "0");
    FStartHidden = SettingIsTrue(*FSettings, "QUARN", "StartHidden");
    FWillHide = SettingIsTrue(*FSettings, "QUARN", "WillHide");

    FSDK->RegisterCallbacks(*this);
    FSDK->RegisterChannelCallbacks(*this);
    FSDK->RegisterBundleSettingsCallbacks(*this);
    FPeerMessaging = std::make_unique<TZuvQuarnTweet>(*FSDK, *FSettings);
    FPeerMessaging->RegisterCallback();

    if (!FSDK->InitializeApp(appIdentifier, appKey, -1, 0)) {
        const std::string reason = "ZUV cannot start - communication with Quarn impossible.";
        V_LogFile("ZuvQuarn_", reason);
        ReportProgramEnd(reason);
        throw EQuarnRefused("the host refused the app");
    }
    // Peer communication starts only once the host has accepted the app.
    FPeerMessaging->StartCommunication();

    // The loader gets three getters that fetch the store, kiosk and bundle settings from the SDK
    // when it calls them.
    FSettings->LoadQuarnSettings(HostSettings());

    const std::int32_t timeOut = FSettings->ReadInteger("QUARN", "WatchDogTimeOut", 20);
    // The watchdog captures the raw SDK pointer, not the form. Shutdown frees the watchdog before
    // the SDK is released.
    TQuarnSDK* sdk = FSDK;
    // Timeout from [QUARN] WatchDogTimeOut (default 20); OnTickSecond drives it with Tick, and it
    // calls ReportHang when it fires.
    FKeepAliveQuarnSDK = std::make_unique<TFreezingWatchdog>(static_cast<std::uint32_t>(timeOut), 2,
                                                             [sdk] { sdk->ReportHang(); });
}

TSettingsLoader::THostSettings TMainForm::HostSettings() {
    using TGetter = std::optional<std::string> (TQuarnSDK::*)(std::string&);
    // Each getter becomes a closure that returns the settings text, or throws runtime_error with
    // the SDK's error text when the SDK returns none.
    const auto fetch = [sdk = FSDK](TGetter getter) {
        return [sdk, getter] {
            std::string error;
            std::optional<std::string> settings = (sdk->*getter)(error);
            if (!settings)
                throw std::runtime_error(error);
            return *settings;
        };
    };
    return {fetch(&TQuarnSDK::GetStoreSettings), fetch(&TQuarnSDK::GetKioskSettings),
            fetch(&TQuarnSDK::GetBundleSettings)};
}

void TMainForm::CreateContainer() {
    TZQ_ContainerParent parent;
    // The controller sees the form only through these callbacks, which read the form's live
    // geometry.
    parent.ClientRect = [this] { return TRect{0, 0, width(), height()}; };
    parent.Repaint = [this] { repaint(); };
    parent.Invalidate = [this] { update(); };
    parent.RepaintTimer = &timerrepaint;
    parent.WindowBounds = [this] { return TControlBounds{x(), y(), width(), height()}; };
    parent.SetWindowBounds = [this](const TControlBounds& bounds) {
        setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
        // A hidden window learns its new size only when shown: the bitmap follows at once.
        FormResize();
    };
    parent.HostLibraryPresent = FHost.IsSDKAvailable();
    parent.Host = FSDK;
    parent.Window = this;
    // Captures nothing, so it can run after the form is gone.
    parent.RequestExit = [](int exitCode, const std::string& reason) {
        ReportProgramEnd(reason);
        // Before the event loop runs, exit would do nothing: the request waits in the queue.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); },
            Qt::QueuedConnection);
    };
    // The parent description is moved into the controller; only the callbacks and pointers above
    // tie it to the form.
    FContainer = TZQ_Container::CreateParented(std::move(parent));
    FContainer->SetMyDebugClass(DebugClass.get());
    // Host threads read the controller through this atomic copy; FormClose nulls it before freeing
    // the controller.
    FContainerForHost = FContainer.get();
}

// Called from FormCreate and again on bundle settings changes. The server is deactivated first and
// stays inactive unless [HTTP] Active is true.
void TMainForm::StartWebServer() {
    TWebUiHttpServer* server = WebUiHttpServer();
    if (server == nullptr)
        return;
    server->SetActive(false);
    if (!SettingIsTrue(*FSettings, "HTTP", "Active"))
        return;
    const std::int32_t port = FSettings->ReadInteger("HTTP", "Port", TWebUiHttpServer::DefaultPort);
    // A port of 0 or less keeps the server's current port.
    if (port > 0)
        server->SetPort(port);
    server->SetWebRootPath(
        AbsolutePath(ProgramFolder(), FSettings->ReadString("HTTP", "RootPath", ProgramFolder())));
    // The routes capture the requester and are registered with the form as owner; StopWebServer
    // removes them by that owner before the requester is freed.
    TVisibilityRequester* requester = FRequester.get();
    server->RegisterRoute(
        "/hide",
        [requester](void*, const std::vector<std::string>&) { return WS_Hide(*requester); }, true,
        this);
    server->RegisterRoute(
        "/show",
        [requester](void*, const std::vector<std::string>&) { return WS_Show(*requester); }, true,
        this);
    server->SetVerbose(FSettings->ReadInteger("DEBUG", "Verbose", 1));
    ConnectPeerStatus();
    // An activation failure is only logged, and the screen cast is still set up.
    try {
        server->SetActive(true);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception on activate WebServer: ") + e.what());
    }
    StartScreenCast(*server);
}

void TMainForm::StartScreenCast(TWebUiHttpServer& server) {
    const std::vector<std::string> lines = FSettings->ReadSectionValues("SCREENCAST");
    if (!lines.empty())
        server.LoadScreenCastSettings(lines);
    TScreenCastSource source = ScreenCastSource(*this);
    server.SetScreenGrab(std::move(source.Grab), source.Thread);
}

void TMainForm::ConnectPeerStatus() {
    if (!FPeerMessaging)
        return;
    // Looks the server up on every event, so a missing server just drops the notice.
    FPeerMessaging->StatusChangedEvent = [](void* sender) {
        if (TWebUiHttpServer* server = WebUiHttpServer())
            server->BroadcastNotifyEvent(sender);
    };
}

void TMainForm::StopPeerMessaging() {
    if (!FPeerMessaging)
        return;
    // The shutdown tweet gets up to 10 s to go out; a timeout is logged and stopping goes ahead.
    FPeerMessaging->QueueTweet(teShutdown);
    if (!FPeerMessaging->WaitUntilSent(PeerShutdownWaitLimit))
        V_LogFile("ZuvQuarn_", "Shutdown tweet not sent in time");
    FPeerMessaging->Stop();
}

void TMainForm::StopWebServer() {
    if (TWebUiHttpServer* server = WebUiHttpServer()) {
        server->SetActive(false);
        server->RemoveRoutes(this);
        server->SetScreenGrab(nullptr);
    }
}

// Exceptions from the controller are logged rather than passed on. The watchdog is ticked even
// while the form is not visible.
void TMainForm::OnTickSecond() {
    if (FFormVisible && FContainer) {
        try {
            FContainer->TickSecond();
        } catch (...) {
            V_LogFile("Errors_",
                      "Exception om TickSecond: " + ExceptionMessage(std::current_exception()));
        }
    }
    if (FKeepAliveQuarnSDK)
        FKeepAliveQuarnSDK->Tick();
}

void TMainForm::StateChanged() {
    // While a visibility request is pending, a state change is logged and ignored.
    const bool changing = FRequester->Busy();
    DebugLog(std::string("State changed ") + BoolText(changing), vlDebug);
    if (changing)
        return;
    const TPELK_State state = FContainer->GetState();
    // Shows the display for plq_Order or plq_EndScreen. Any other state, plq_SSV for example, asks
    // to hide, with 3 retries and no completion.
    FRequester->ChangeVisibility(state == plq_Order || state == plq_EndScreen, 3, {});
}

bool TMainForm::ChangeVisibility(bool aValue, int aRetry, TVisibilityRequester::TCompletion done) {
    // False when there is no requester yet or it is gone.
    return FRequester && FRequester->ChangeVisibility(aValue, aRetry, std::move(done));
}

void TMainForm::StartDax2Connector() {
    // Freed first, so a disabled or failing configuration leaves no server running.
    FDaxServer.reset();
    if (!SettingIsTrue(*FSettings, "DAX2_Connector", "Active"))
        return;
    try {
        const std::int32_t port = FSettings->ReadInteger("DAX2_Connector", "Port", 2310);
        // For example, 70000 throws here, is logged below, and leaves no server.
        if (port < 1 || port > 65535)
            throw std::out_of_range("port " + std::to_string(port) + " outside 1-65535");
        const std::string extractPath = ResolvePath(
            ProgramFolder(), FSettings->ReadString("DAX2_Connector", "ExtractPath", "Data"));
        const std::string receivePath = ResolvePath(
            ProgramFolder(), FSettings->ReadString("DAX2_Connector", "ReceivePath", "Temp"));
        FDaxServer = std::make_unique<TDax2Server>(port, extractPath, receivePath);
        FDaxServer->SetDebugVerbosity(FSettings->ReadInteger("DEBUG", "Verbose", 1));
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception on activate Dax2Server: ") + e.what());
    }
}

void TMainForm::paintEvent(QPaintEvent*) {
    FormPaint();
}

void TMainForm::FormPaint() {
    // Before start-up and after shutdown nothing is drawn; with WA_OpaquePaintEvent the window is
    // not cleared either.
    if (!backCanvas)
        return;
    try {
        // The controller renders into the bitmap only when it flagged a repaint; otherwise the
        // last bitmap is drawn again.
        if (FContainer && FContainer->NeedRepaint) {
            const std::uint64_t start = TickCount64();
            FContainer->Render(*backCanvas);
            DebugLog("Render time (ms): " + std::to_string(TickCount64() - start), vlDebug);
        }
        const std::uint64_t start = TickCount64();
        QPainter painter(this);
        painter.drawImage(0, 0, backCanvas->Image());
        painter.end();
        DebugLog("Draw time (ms): " + std::to_string(TickCount64() - start), vlDebug);
    } catch (...) {
        V_LogFile("Errors_",
                  "Exception om FormPaint: " + ExceptionMessage(std::current_exception()));
    }
}

void TMainForm::resizeEvent(QResizeEvent*) {
    FormResize();
}

// The bitmap takes the form's size; a new size leaves it blank, so the next paint renders.
void TMainForm::FormResize() {
    // Unchanged sizes return early, so a resize followed by SetWindowBounds' own FormResize
    // resizes the bitmap once.
    if (!backCanvas || (backCanvas->Width() == width() && backCanvas->Height() == height()))
        return;
    backCanvas->SetSize(width(), height());
    if (FContainer)
        FContainer->NeedRepaint = true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The close is always accepted after shutdown has run.
    FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    // FClosed makes repeated closes, such as closeEvent followed by the destructor, run the
    // sequence once.
    if (FClosed)
        return;
    FClosed = true;
    FFormVisible = false;
    BeginShutdown();
    // Its routes reach the requester and the controller, which go below.
    StopWebServer();
    // Waits up to 2 s for callbacks already inside the gate before freeing what they use.
    FHostCallbacks.Close(HostCallbackWaitLimit);
    FKeepAliveQuarnSDK.reset();
    StopPeerMessaging();
    DebugLog("STOPPING PELK ver " + GetAppVersion(4), 1);
    timerrepaint.stop();
    t_deletelogs.stop();
    thTickSecond.reset();
    // Cleared before the requester goes, so no late state change reaches a freed requester.
    FContainer->OnStateChanged = nullptr;
    FRequester.reset();
    // From here, host threads see no controller and CanReceiveChannelContent answers false.
    FContainerForHost = nullptr;
    // The drawing engine keeps the canvas it last drew on: the bitmap goes after the controller.
    FContainer.reset();
    backCanvas.reset();
    FDaxServer.reset();
    SetSettingsLoader(nullptr);
    FSettings.reset();
    // Logged while the logger still exists; DebugLog does nothing after the reset.
    DebugLog("STOPPING PELK ", 1);
    DebugClass.reset();
    if (FSDK != nullptr)
        FHost.DestroySDK();
    FPeerMessaging.reset();
}

void TMainForm::timerrepaintTimer() {
    repaint();
}

void TMainForm::t_deletelogsTimer() {
    // Keeps today's logs and those of the 28 days before.
    PurgeLogFiles("", LogKeepDays);
}

void TMainForm::DebugLog(const std::string& text, int minMode) const {
    if (DebugClass)
        DebugClass->DebugLog(text, minMode);
}

void TMainForm::DebugLog(const std::string& text, TVerboseLevels level) const {
    if (DebugClass)
        DebugClass->DebugLog(text, level);
}

void TMainForm::OnHostEvent(std::function<void()> body) {
    // The pass fails once shutdown has closed the gate; it is held only while the body is posted.
    const TCallGate::TPass pass(FHostCallbacks);
    if (!pass)
        return;
    PostToGuiThread([this, body = std::move(body)] {
        // FClosed is checked again on the GUI thread, since closing may run between posting and
        // running.
        if (!FClosed)
            body();
    });
}

void TMainForm::SetQuarnVisible(bool visible) {
    if (FContainer)
        FContainer->FQuarnVisible = visible;
}

void TMainForm::QueuePeerInfo(const std::string& text) {
    if (FPeerMessaging)
        FPeerMessaging->QueueTweet(text);
}

// Nothing to do before the host shows the app.
void TMainForm::WillAppear(const TQuarnEnvironmentCapabilities&) {}

void TMainForm::DidAppear() {
    OnHostEvent([this] {
        V_LogFile("ZuvDebug_", "DidAppear");
        SetQuarnVisible(true);
        QueuePeerInfo("DID_APPEAR");
        V_LogFile("ZuvDebug_", "DidAppear - end");
    });
}

void TMainForm::WillTerminate() {}

void TMainForm::DidDisappear() {
    OnHostEvent([this] {
        V_LogFile("Quarn", "DidDisappear");
        SetQuarnVisible(false);
        QueuePeerInfo("DID_DISAPPEAR");
        V_LogFile("ZuvDebug_", "DidDisappear - end");
    });
}

bool TMainForm::CanReceiveChannelContent() {
    // Answered synchronously on the host thread, so it reads the atomic controller pointer instead
    // of posting to the GUI thread.
    const TCallGate::TPass pass(FHostCallbacks);
    if (!pass)
        return false;
    const TZQ_Container* container = FContainerForHost.load();
    const bool canReceive = container != nullptr && IsBlackoutOrSlideShow(container->GetState());
    V_LogFile("ZuvDebug_", std::string("Canreceive channel event: ") + BoolText(canReceive));
    return canReceive;
}

void TMainForm::ChannelContentReceived() {
    OnHostEvent([this] {
        V_LogFile("ZuvDebug_", "Channel content received event");
        // Packages are applied only in blackout or slideshow, and the controller is told only when
        // some were applied.
        if (FContainer && IsBlackoutOrSlideShow(FContainer->GetState()) && ApplyChannelPackages())
            FContainer->AfterUpdatePackage();
    });
}

void TMainForm::BundlesettingsChanged() {
    OnHostEvent([this] {
        V_LogFile("ZuvDebug_", "Bundle settings changed event received!");
        // New bundle settings are fetched from the host, then the camera settings, web server and
        // Dax2 server are restarted from them.
        FSettings->LoadQuarnSettings(HostSettings());
        if (FContainer)
            FContainer->LoadCamerasSettings();
        StartWebServer();
        StartDax2Connector();
    });
}
