#pragma once

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include "call_gate.h"
#include "debug_class.h"
#include "quarn_sdk_binding.h"
#include "settings_loader.h"
#include "visibility_requester.h"

class TDax2Server;
class TWebUiHttpServer;
class TDisplayCanvas;
class TFreezingWatchdog;
class TZQ_Container;
class TZuvQuarnTweet;
class TZuvThread;

inline constexpr const char* ApplicationTitle = "Pelk (zm)";

// FormCreate's answer when the host platform refuses the app: the program ends with exit code 1,
// without closing the form.
class EQuarnRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The display's one window: a frameless widget that shows what the screen controller renders
// into the off-screen bitmap, and the start-up and shutdown of the whole display. It answers
// the host platform's callbacks, which arrive on host threads and are handed to the GUI thread.
class TMainForm final : public QWidget,
                        public TQuarnCallbacksHandler,
                        public TQuarnChannelCallbacksHandler,
                        public TQuarnBundleSettingsCallbacksHandler {
  public:
    // host: the host platform's binding, asked whether the host is there during FormCreate.
    explicit TMainForm(TQuarnSDKBinding& host);
    // Closes the form when FormCreate completed and nothing closed it yet; otherwise frees
    // quietly what start-up made.
    ~TMainForm() override;

    // The start-up sequence of the display. Throws EQuarnRefused when the host refuses the app.
    void FormCreate();
    // The shutdown sequence; runs once, on the first close.
    void FormClose();

    TZQ_Container* AContainer() const { return FContainer.get(); }
    // The off-screen bitmap that the controller renders into; null before start-up and after
    // shutdown.
    const TDisplayCanvas* OffScreenBitmap() const { return backCanvas.get(); }
    // Null until FormCreate has wired the state changes.
    TVisibilityRequester* VisibilityRequester() const { return FRequester.get(); }
    // The peer messaging with the site's other displays; null without the host library.
    TZuvQuarnTweet* PeerMessaging() const { return FPeerMessaging.get(); }

    // The tick, on the GUI thread about once a second.
    void OnTickSecond();
    // The controller's state-change handler: asks the host to show the display for an order
    // or its end screen and to hide it otherwise, unless a request is pending.
    void StateChanged();
    // Starts a visibility request (TVisibilityRequester::ChangeVisibility); false while one is
    // pending or before FormCreate has made the requester.
    bool ChangeVisibility(bool aValue, int aRetry, TVisibilityRequester::TCompletion done = {});
    // Frees the zip-package connector and starts it again when [DAX2_Connector] makes it
    // active; a connector that cannot start is logged and left out.
    void StartDax2Connector();

    // Host callbacks.
    void WillAppear(const TQuarnEnvironmentCapabilities& capabilities) override;
    void DidAppear() override;
    void WillTerminate() override;
    void DidDisappear() override;
    bool CanReceiveChannelContent() override;
    void ChannelContentReceived() override;
    void BundlesettingsChanged() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormPaint();
    void FormResize();
    void SaveSettingsBackup();
    void StartWithHost();
    TSettingsLoader::THostSettings HostSettings();
    void CreateContainer();
    // (Re)starts the program-wide web server from the settings, with the form's routes.
    void StartWebServer();
    // Loads the screen-cast entries when the settings have some, and hands over the grab.
    void StartScreenCast(TWebUiHttpServer& server);
    // Stops the program-wide web server and takes the form's routes away.
    void StopWebServer();
    // Connects the peer messaging's status changes to the web server's settings broadcast.
    void ConnectPeerStatus();
    // Sends the shutdown tweet, waits a bounded time for it and stops the peer messaging.
    void StopPeerMessaging();
    void timerrepaintTimer();
    void t_deletelogsTimer();
    // Runs body on the GUI thread, unless shutdown has begun.
    void OnHostEvent(std::function<void()> body);
    void SetQuarnVisible(bool visible);
    // Tells the peer displays a text, when there are peers to tell.
    void QueuePeerInfo(const std::string& text);
    // Through the debug logger, while there is one.
    void DebugLog(const std::string& text, int minMode) const;
    void DebugLog(const std::string& text, TVerboseLevels level) const;

    TQuarnSDKBinding& FHost;
    TQuarnSDK* FSDK = nullptr;
    bool FStartHidden = false;
    bool FWillHide = false;
    // The form counts as visible from the end of start-up until it closes.
    bool FFormVisible = false;
    bool FCreated = false;
    bool FClosed = false;
    // Children of the form, so that they can be found by name.
    QTimer timerrepaint{this};
    QTimer t_deletelogs{this};
    // Host callbacks pass it; shutdown closes it before it frees what they use.
    TCallGate FHostCallbacks;
    std::unique_ptr<TSettingsLoader> FSettings;
    std::unique_ptr<TDebugClass> DebugClass;
    std::unique_ptr<TDisplayCanvas> backCanvas;
    std::unique_ptr<TZQ_Container> FContainer;
    // The controller as host threads see it.
    std::atomic<TZQ_Container*> FContainerForHost{nullptr};
    std::unique_ptr<TVisibilityRequester> FRequester;
    std::unique_ptr<TFreezingWatchdog> FKeepAliveQuarnSDK;
    std::unique_ptr<TZuvThread> thTickSecond;
    std::unique_ptr<TDax2Server> FDaxServer;
    // Registered with the host: freed only after the SDK has been released.
    std::unique_ptr<TZuvQuarnTweet> FPeerMessaging;
};

// The program's main form while it exists, else null.
TMainForm* MainForm();
