#pragma once

// The screen controller: decides what the display shows. It owns the engines that draw each
// screen state, keeps the state and changes it on request (the tick, the order events, the
// order engine's timed requests), runs the per-second and per-minute work and renders the
// current state into the canvas the main form hands it.
//
// Threads: the controller and everything it owns live on the GUI thread. Every public
// function is called there; callers on other threads hand their call over with RunOnGuiThread
// or PostToGuiThread, in arrival order. GetState, NeedRepaint and FQuarnVisible are atomics
// and may be read anywhere.
//
// How the main form uses it:
//   auto container = TZQ_Container::CreateParented(parent);   // parent: TZQ_ContainerParent
//   container->SetMyDebugClass(&debugClass);
//   container->setState(plq_SSV); container->EveryMinuteHandler();
//   container->OnStateChanged = [...] { /* ask the host to show or hide the window */ };
//   container->FQuarnVisible = true;
//   each tick:  container->TickSecond();            (may throw: the caller logs it)
//   each paint: if (container->NeedRepaint) container->Render(canvas);
//   start-up: container->LoadProgram(ProgramFolder() + "data/program.xml");
//             container->LoadGlobalPLQItems();
//   the host callbacks: container->FQuarnVisible = ...;
//   after a package was applied: container->AfterUpdatePackage();
//   shutdown: container.reset();   (before the parent's repaint timer and canvas go)
//
// Loading the program file chooses the skin and the templates; loading the skin configures the
// window, the engines, the order handlers' switches and the POS ports. The minute handler
// reloads both at a day change and follows the templates and dayparts every minute.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera_settings.h"
#include "controller_log.h"
#include "date_time.h"
#include "debug_class.h"
#include "display_engine.h"
#include "order_engine.h"
#include "pelk_types.h"
#include "pos_definition.h"
#include "tray_control.h"
#include "xml_document.h"

class QLabel;
class QTimer;
class QWidget;
class TAdapterGenericPOS;
class TAdapterNewpos6;
class TAdapterQov;
class TBlackOut;
class TComCarDetector;
class TCommandChannelHost;
class TDisplayCanvas;
class TListener;
class TPOSPorts;
class TPackageCopyThread;
class TPrintWorker;
class TPrinterDeviceLanguage;
class TProgramTemplates;
class TQuarnSDK;
class TSSVEngine;
class TVLCMediaPlayer;
class TVORQTextScroller;
struct TWebRouteTarget;
class TXMLCommunicationOrder;
class TXMLTCPListener;
class TZUVWebBrowserObject;
class TWebModuleRunner;
class TssSimpleIPC;

// The status record that the heartbeat reports.
struct RZUVStatus {
    // When the controller was built.
    TDateTime firststarttime;
    // The last order event from a register (change, end, cancel, also the inactivity cancel);
    // firststarttime until the first.
    TDateTime lastinputtime;
};

// What the controller needs of its parent window, the main form. Set by the owner; a null
// function does nothing (and an absent client rectangle is empty).
struct TZQ_ContainerParent {
    // The window's client rectangle: every screen is drawn into it.
    std::function<TRect()> ClientRect;
    // Paints the window at once; the paint renders only when NeedRepaint is set.
    std::function<void()> Repaint;
    // Asks for a paint at the next turn of the event loop.
    std::function<void()> Invalidate;
    // The main form's periodic repaint timer, whose interval the skin sets; not owned, may be
    // null, outlives the controller. The order end and cancel switch it on, the end screen off.
    QTimer* RepaintTimer = nullptr;
    // The window's position on the screen and its size, which the skin sets (an absent getter
    // gives an empty rectangle).
    std::function<TControlBounds()> WindowBounds;
    std::function<void(const TControlBounds&)> SetWindowBounds;
    // Asks the program to end with the exit code once the event loop runs; start-up and the
    // load in progress finish first, then the normal shutdown runs. The reason is the log line
    // that explains the end. An unreadable program file asks for exit code 2.
    std::function<void(int exitCode, const std::string& reason)> RequestExit;
    // Whether the host platform's library is present; without it the controller copies the
    // content packages from the site's share.
    bool HostLibraryPresent = false;
    // The host's interface (not owned; outlives the controller), null without a host: the
    // loyalty scan asks its scanner.
    TQuarnSDK* Host = nullptr;
    // The window itself (not owned; outlives the controller): the browser panes, the
    // camera's panel and its offline picture are placed in it. Null without a window (no
    // QApplication): none of them is made.
    QWidget* Window = nullptr;
};

// "plq_SSV" and the like: the state's name as the logs write it.
std::string PELKStateName(TPELK_State state);

class TZQ_Container {
  private:
    // Lets CreateParented alone build controllers.
    class TCreateKey {
        friend class TZQ_Container;
        TCreateKey() = default;
    };

  public:
    // Builds the controller and everything it owns, in the state plq_Blackout: engines, order
    // intake, item catalogue and conversion table, the order-inactivity timer, the register
    // filters. Reads the settings store (SettingsLoader()) and the program folder.
    static std::unique_ptr<TZQ_Container> CreateParented(TZQ_ContainerParent Parent);
    TZQ_Container(TCreateKey, TZQ_ContainerParent Parent);
    // Stops everything that can call into the controller (POS listeners, timers) before it
    // frees the engines.
    ~TZQ_Container();
    TZQ_Container(const TZQ_Container&) = delete;
    TZQ_Container& operator=(const TZQ_Container&) = delete;

    // The debug logger (not owned), also handed to the objects that log through it. Until one
    // is set the controller's own lines go straight to "ZuvDebug_".
    TDebugClass* MyDebugClass() const { return MyDebug; }
    void SetMyDebugClass(TDebugClass* Value);

    // --- Screen state ---

    // The only way the state changes; under the order-state lock. A request for plq_SSV while
    // [GENERAL] DisableSSV is 1 clears the order and ends in plq_Order. An actual change counts
    // in GetStateChangeNumber, raises OnStateChanged and asks for a repaint.
    void setState(TPELK_State Value);
    TPELK_State GetState() const { return FState.load(); }
    TPELK_State CurrentState() const { return GetState(); }
    // Whether the last setState changed the state.
    bool WasStateChange() const { return FWasStateChange; }
    // Counts the actual state changes.
    std::uint64_t GetStateChangeNumber() const { return FStateChangeNumber; }
    // A timed request of the order engine, made with the state-change number of the moment it
    // began: applied only when the state has not changed since. plq_Unknown asks for the state
    // after the current one (plq_SSV after plq_Unknown).
    void ExternalSetState(TPELK_State Value, std::uint64_t aStateChange);

    // Raised after every actual state change, under the order-state lock, and by the tick while
    // the host's visibility disagrees with the state: the main form asks the host to show the
    // window for plq_Order and plq_EndScreen and to hide it otherwise.
    std::function<void()> OnStateChanged;
    // The host reports the window as shown; written by the main form.
    std::atomic<bool> FQuarnVisible{false};
    // The next paint must render; cleared by Render.
    std::atomic<bool> NeedRepaint{false};

    // --- Periodic work ---

    // The per-second work: minute handler, blackout window, empty-order time-out, per-state
    // work, repaint, visibility. Exceptions reach the caller.
    void TickSecond();
    // The per-minute work; also run by start-up and by the order end and cancel. In the
    // blackout and the slide show a new day reloads the program; otherwise the template and
    // daypart in force are chosen again.
    void EveryMinuteHandler();
    // Minute of the day (hour * 60 + minute) of the tick that last started the minute handler.
    std::int32_t LastMinuteOfDay = -1;
    // The minute handler is running: the tick does not start it again.
    bool inside_minutehandler = false;

    // Draws the current state onto the canvas, under the order-state lock, then the info tag;
    // clears NeedRepaint. Exceptions reach the caller.
    void Render(TDisplayCanvas& ACanvas);

    // --- Order events (TNotifyEvent... of the POS adapters) ---

    void DoOnOrderChange(void* Sender, std::span<const TPelkItem> List,
                         const std::string& Amount_Initial, const std::string& Amount_ToPay,
                         const std::string& Amount_WithoutTax, const std::string& Amount_Tax,
                         const std::string& Amount_Discount, const std::string& Calculated_Amount,
                         TDriverType DriverType);
    void DoOnOrderEnd(void* Sender);
    void DoOnOrderCanceled(void* Sender);
    void DoOnTotalStart(void* Sender);
    void DoOnTotalStop(void* Sender);
    void DoOnUnknownEvent(void* Sender, std::int32_t EventID);
    // The six totals from the text members of the object; nothing else changes.
    void DoOnSetOrderTotals(void* Sender, const nlohmann::ordered_json& aJson);
    // A slide or side-bar picture changed: repaint.
    void DoOnSlideChange(void* Sender);
    // A register's print event: lays the current order out as a ticket headed "-S-" and hands
    // the job to the print worker; returns without waiting for the printer. Passes the
    // order-event gate like the order events: the ticket shows the order as it is then.
    void PrintTicket(void* Sender, const std::string& S);

    // Restarts the order-inactivity count and switches its timer on.
    void ResetOrderTimeout();
    // How many order events the gate holds at most while a change waits for its module.
    static constexpr std::size_t MaxHeldOrderEvents = 1024;
    // How many bytes the events held by the gate keep at most: a register may send a message
    // of megabytes every moment that a module runs.
    static constexpr std::size_t MaxHeldOrderBytes = 64 * 1024 * 1024;
    // Whether an order change is waiting for its module.
    bool OrderChangeWaiting() const { return FOrderChangeWaiting; }
    std::size_t HeldOrderEventCount() const { return FHeldOrderEvents.size(); }
    // The bytes that the held events keep, and their bound (MaxHeldOrderBytes unless changed).
    std::size_t HeldOrderBytes() const { return FHeldOrderBytes; }
    void SetMaxHeldOrderBytes(std::size_t bound) { FMaxHeldOrderBytes = bound; }

    // The order-inactivity timer's event (every 1000 ms), which does nothing while an order
    // change waits for its module: once it has counted
    // setting_ordertimeout seconds it stops and, for a time-out above 0, cancels the order.
    void t_ordertimeoutTimer();
    const QTimer& t_ordertimeout() const { return *FOrderTimeoutTimer; }
    // Seconds counted by the order-inactivity timer.
    std::int32_t OrderTimeoutSeconds() const { return FOrderTimeoutSeconds; }
    // [SETTINGS] OrderSecondsTimeout, read at construction.
    std::int32_t setting_ordertimeout = 86400;

    // --- Order data ---

    // The skin's order mode: "pos" (lines as they come) or "order" (lines in the order they
    // first appeared); empty until a skin is loaded, and then nothing is stored.
    std::string orderarrangement;
    std::int32_t orderarrangement_nextid = 0;
    std::vector<TPelkItem> ArrangedOrder;
    // The previous version of the order, for highlighting.
    std::vector<TPelkItem> array_previousorder;
    // The last loyalty scan; emptied (and its result true) with the order data.
    std::string LastFIDScan;
    bool LastFIDScanOk = false;

    // --- Program and skin loading ---

    // Reads the program file (the program folder's "data/program.xml"), loads the skin it
    // chooses (LoadSkin), chooses the template and daypart and prepares the order screen
    // (PrepareOrderScreen). An unreadable file is logged under "Errors_" and asks the parent
    // for exit code 2; the fallback skin is loaded all the same.
    void LoadProgram(std::string_view AXMLFile);
    // The end of every program load: fills the caches that the order screen's render reads
    // with what its first render would decode and load (its pictures at their boxes, the side
    // bars' slides, the tray's pictures) and loads each font it names, so that the first order
    // shows as fast as the next. Draws nothing on the window and changes no state.
    void PrepareOrderScreen();
    // Reloads the item catalogue and the conversion table.
    void LoadGlobalPLQItems();
    // The minute handler's reload when the day has changed.
    void ReloadOnDayChange();
    // The reload after a package update, with the purge of overrides and unlisted pictures.
    void AfterUpdatePackage();

    // The skin document of the last program load; null when its load failed.
    TXmlDocument FXMLSkin;
    // When the skin was last loaded; the minute handler reloads when its date is not today's.
    TDateTime LastDateSkinChanged{};

    // --- Skin configuration ---

    bool EndScreenFound = false;
    std::int32_t EndScreenTTL = 5;
    // Seconds left on the end screen.
    std::int32_t ttl_endscreen = 0;
    // The info tag drawn over every screen: the last part of this host's IPv4 address.
    bool FInfoTagVisible = false;
    std::string FInfoTagZUV;
    TFontDesc FInfoTagStyle;
    // The scroller of the order screen; made by the skin loading.
    std::unique_ptr<TVORQTextScroller> TextScroll1;
    // The full-screen area of the slide show, made by the skin loading from the window's size
    // (outside the skin's tree); the last one made stays while a skin has no Rect.
    TXmlNode AreaNode;
    // The printer element of the last skin load that gave one: pnlref.xml's printer (version
    // 2 and above), else the skin's PRINTER. The receipt printer reads it.
    TXmlNode PrinterElement;
    // One browser object per WebBrowser element of the order screen, in skin order.
    std::vector<std::unique_ptr<TZUVWebBrowserObject>> WebBrowserObjects;
    // The first OrderList met while the program runs; later loads, of any skin, keep them.
    bool firstOrderListfound = false;
    std::string firstOrderListLanguage;
    std::int32_t firstOrderListShowgrills = 0;
    // 1 to 3.
    std::int32_t firstOrderListNameField = 1;
    // The ticket's settings, from the printer element. Above 0, every ticket line is cut to
    // that many characters.
    std::int32_t ticket_MaxCharsPerRow = 0;
    bool ticket_IsDoubleSize = false;
    std::string ticket_LabelQty;
    std::string ticket_LabelProduct;
    std::string ticket_LabelTotal;
    std::string ticket_LabelCurrency;

    // [GENERAL] ZUV_ID: this display's number among the displays of the site.
    std::int32_t ZUV_ID = 0;
    RZUVStatus rli;

    // --- Browser objects ---

    // The browser content that a page type asks for: "Fidelity", "PredictiveSales", "Grills",
    // "PushPages", "PushBanner", and "WebPage" for the others.
    static std::string GetWebBrowserContentFromPageType(TPageType aPageType);
    // The index of the first browser object that allows the content (without regard to case);
    // -1 when none does.
    std::int32_t GetWebBrowserContainerByContent(std::string_view aContent) const;
    std::int32_t GetWebBrowserContainerByPageType(TPageType aPageType) const;
    // The web page route's work, with the address already checked: the browser object allowing
    // "WebPage" shows it as an external page. False when no object allows "WebPage".
    bool ShowWebPageInBrowser(const std::string& address);
    // The banner route's work, with the banner page's address already made: the browser object
    // allowing "PushBanner" shows it once over the side bar of that name (the first side bar
    // when none has it) and keeps showing it through order changes. False when no object
    // allows "PushBanner"; throws std::runtime_error when the skin has no side bar.
    bool ShowBannerInBrowser(std::string_view sidebarName, const std::string& address);

    // --- Heartbeat ---

    // The heartbeat timer's event (every 1000 ms): every fifth sends rli as a 16-byte record
    // (the two date-times as days, little-endian doubles) to the channel "VORQ_ZUV_IPC". Without
    // a channel nothing is sent.
    void SendHeartbeat();
    // The heartbeat timer's events since the last record.
    std::int32_t Tag = 0;

    // --- Owned objects ---

    TDisplayEngine& DisplayEngine() const { return *FDisplayEngine; }
    TSSVEngine& SSVEngine() const { return *FSSVEngine; }
    // The tray, drawn by the order screen's Tray element.
    TDisplay2007& Display1() const { return *FDisplay1; }
    // Null only while the controller is being freed.
    TOrderEngine* OrderEngine() const { return FOrderEngine.get(); }
    TBlackOut& BlackOut() const { return *FBlackOut; }
    // The templates, dayparts and libraries of the program in force.
    TProgramTemplates& Templates() const { return *FTemplates; }
    // The POS register ports and the definition of the last skin load.
    TPOSPorts& POSPorts() const { return *FPOSPorts; }
    // The receipt printer that the tickets are laid out on; its sLastErrorMsg follows the
    // results of the print worker.
    std::unique_ptr<TPrinterDeviceLanguage> LocalPrinter;
    // Sends the tickets, off the GUI thread.
    TPrintWorker& TicketPrintWorker() const { return *FPrintWorker; }

    // The NewPOS 6 registers: index 0 the first, 1 the secondary, 2 the third. Each adapter
    // holds its listener and raises its events to the handlers above; both stay closed until
    // the POS definition opens them.
    static constexpr std::size_t Newpos6PairCount = POSSlotCount;
    TXMLTCPListener& Newpos6Listener(std::size_t index) const;
    TAdapterNewpos6& Newpos6Adapter(std::size_t index) const;
    // The generic registers, in the same way.
    static constexpr std::size_t GenericPairCount = POSSlotCount;
    TXMLTCPListener& GenericListener(std::size_t index) const;
    TAdapterGenericPOS& GenericAdapter(std::size_t index) const;

    // The command channel, on [PLQCommander] Port when that is 1 to 65534; null only when it
    // could not be made.
    TXMLCommunicationOrder* CommandChannel() const { return ATCPCommander.get(); }

    // The NewPOS 3 registers, in the same way; each adapter owns its listener.
    static constexpr std::size_t Newpos3PairCount = POSSlotCount;
    TListener& NPListener(std::size_t index) const;
    TAdapterQov& QovAdapter(std::size_t index) const;

    // The package copy from the site's share; only without the host library.
    TPackageCopyThread* PackageCopyThread() const { return FPackageCopyThread.get(); }
    // --- Car detector ---

    // Made and activated at construction when [CAR_PRESENCE] Active is true; null otherwise.
    TComCarDetector* CarDetector() const { return FCarDetector.get(); }
    // The detector's notification: [CAR_PRESENCE] Switch names the line of a present car. A
    // car arriving at the slide show or the end screen brings the car-arrival screen; every
    // change of presence is broadcast to the control page.
    void DoOnCarSwitchChange(void* Sender);
    // Opens or closes the detector's port; nothing without a detector or when it is already so.
    // The settings are broadcast once the port has answered.
    void SetCarDetectorActive(bool Value);
    // The settings message's "CarDetector" member (Active, CarIsPresent), only while there is
    // a detector.
    void AddCarDetectorMember(nlohmann::ordered_json& settings) const;

    // --- Web control ---
    //
    // The routes are registered on the program-wide server at construction, with the
    // controller as their owner, and removed by the destructor. Their bodies below run on the
    // GUI thread; one that throws fails its request (a server error).

    std::string WS_GetVideoStatus(const std::vector<std::string>& aParams);
    // status: video allowed when it is "true" (any case); answers as WS_GetVideoStatus.
    std::string WS_SetVideoStatus(const std::vector<std::string>& aParams);
    std::string WS_GetCrewStreamStatus(const std::vector<std::string>& aParams);
    // The settings message as text.
    std::string GetAllSettings(const std::vector<std::string>& aParams);
    // page: shown by the browser pane for web pages, when the address is taken.
    std::string WS_ShowWebPage(const std::vector<std::string>& aParams);
    // name, img: the banner page over the side bar of that name.
    std::string WS_SetBannerImage(const std::vector<std::string>& aParams);
    // ssv, banners: switches library slides and side-bar pictures on and off and saves each
    // changed template document to its file. Throws before changing anything when either is
    // missing or malformed.
    std::string WS_SetBannersActive(const std::vector<std::string>& aParams);
    // Switches the car detector, when there is one, to the opposite of its state.
    std::string WS_ChangeCarDetectorStatus(const std::vector<std::string>& aParams);
    // checked, name, img: narrows the side bar of that name (the first one when none matches)
    // to the picture img, or with checked "false" gives it its template's pictures again; then
    // takes the step of its next draw. Throws when the skin defines no side bar.
    std::string WS_SetSingleSlide(const std::vector<std::string>& aParams);

    // The settings message's parts.
    std::string GetActiveModules() const;
    nlohmann::ordered_json GetSidebarsJson() const;
    // Reloads the slide library from the template first.
    nlohmann::ordered_json GetSlideShowJson();
    // The settings message's info text, made at construction.
    nlohmann::ordered_json FInfoTagWebUI;

    // What is on screen, for the control page: {"type":"Image","images":[...]}, the slide in
    // the slide show, the side bars' pictures in the order state, nothing in other states.
    nlohmann::ordered_json CurrentSlide() const;
    // Tells the control page to show the loyalty page of a code run (Show) or to hide it;
    // nothing while the server is inactive.
    void BroadcastFidState(bool Show, std::string_view Fid, bool Error) const;

    // "/loadWebModule" and "/executeModule", on a connection thread: with a non-empty name
    // the section name + "_MODULE" with the request's parameters added (the program and page
    // options of a request dropped and logged), else nothing; waits for the run. "/index.html".
    std::string WS_LoadWebModule(const std::vector<std::string>& aParams);
    // "/scanFID", on a connection thread: a non-empty code runs the loyalty module for it; then
    // a host scan of up to 10 s when the host library is present, the host shows the display
    // and no scan runs. "Processed".
    std::string WS_ScanLoyaltyCode(const std::vector<std::string>& aParams);

    // --- Web modules ---

    // The completion form, on the GUI thread (TWebModuleRunner::Run): true while the run goes
    // on, after which completion runs on the GUI thread.
    bool ExecWebModule(const std::vector<std::string>& aParamList, TPageType aPageType,
                       bool aCheckResult, std::function<void(bool)> completion);
    // The blocking forms, for other threads (TWebModuleRunner::RunAndWait): the lines of the
    // section aModule + "_MODULE", then the extra lines.
    bool ExecWebModule(std::string_view aModule, const std::vector<std::string>& anExtraParams,
                       TPageType aPageType, bool aCheckResult);
    bool ExecWebModule(std::string_view aModule, const std::string& anExtraParam,
                       TPageType aPageType, bool aCheckResult);
    TWebModuleRunner& WebModuleRunner() const { return *FWebModuleRunner; }
    // The loyalty module for a code, waited for on another thread; then, on the GUI thread,
    // LastFIDScanOk and LastFIDScan are set and the loyalty-page notice is broadcast.
    bool RunLoyaltyCode(const std::string& code);
    // Asks the host's scanner for a code until one comes or seconds have passed (or the
    // controller is being freed), pausing LoyaltyScanPause between attempts; a code runs the
    // loyalty module. FOnScan is true meanwhile. Not on the GUI thread.
    void WaitForLoyaltyScan(std::int32_t seconds);
    // A loyalty scan is running.
    std::atomic<bool> FOnScan{false};

    // How long a route waits for the GUI thread to take its body (DefaultWebRouteWaitLimit).
    void SetWebRouteWaitLimit(std::chrono::milliseconds limit);

    // --- Camera ---

    // Reads the cameras again from the settings' "RTSP..." sections (those with a URL, in the
    // store's order). A camera with debug above 0 keeps the window on top. The player keeps
    // its own copy of its camera.
    void LoadCamerasSettings();
    const std::vector<RCameraSettings>& CameraSettings() const { return FCameraSettings; }
    // The last camera named so (any case) or without a name; null when there is none. Valid
    // until the next LoadCamerasSettings.
    PCameraSettings GetCameraSettings(std::string_view name) const;
    // Only with a "crew" camera: its offline picture (on the window, hidden) and its player.
    void VLCPlayer_Create();
    // Decodes the offline picture's file into it.
    void LoadOfflineImage();
    // The video switch, the player's; false without a player, where a write does nothing.
    bool AllowVideo() const;
    void SetAllowVideo(bool Value);
    // The player's switch changed: the web clients get {"type":"VideoStatus",...}.
    void DoOnAllowVideoChanged(void* Sender);
    // Hides the offline picture and starts the player.
    void StartCrewVideo();
    // Shows the offline picture in the order state and stops the player.
    void StopCrewVideo();
    void ShowOfflineImage();
    void HideOfflineImage();
    // The crew camera has a picture as its status check last said; false without a player.
    bool CrewVideoStatus() const;
    // The settings message's "video" member: one object per camera, addresses masked.
    nlohmann::ordered_json GetVideoSettingsJson() const;
    // Null without a crew camera.
    TVLCMediaPlayer* VLCMediaPlayer() const { return FVLCMediaPlayer.get(); }
    // Null without a crew camera or a window.
    QLabel* OfflineImage() const { return FOfflineImage.get(); }

  private:
    void RegisterWebRoutes();
    // Ends the module runs and the loyalty scans, releases their waiting routes and refuses
    // new ones.
    void CloseModuleRoutes();
    // Takes the routes away and leaves the bodies still queued without a controller.
    void RemoveWebRoutes();

    // The controller's log: through the debug logger at that mode, or straight to
    // "ZuvDebug_" while there is none.
    void Log(std::string_view text, int minMode) const;
    // Through the debug logger at that level; nothing without one.
    void DebugLog(std::string_view text, TVerboseLevels level) const;
    // Log as a routine for the program and template units.
    TControllerLog ControllerLog();

    // Empties the order lines, sets the two main totals to "0" and forgets the loyalty scan.
    void ClearOrderData();
    void TickBlackout();
    void LogBlackoutEntry();
    void TickStateWork(TPELK_State state);
    void RequestVisibilityWhileDisagreeing();
    // Stops and hides the scroller (when there is one) and hides the side bars.
    void StopScrollerAndSidebars();
    void SetSidebarsVisible(bool visible) const;
    // In the order state: a side bar under a showing browser object is hidden, every other one
    // shows.
    void ShowSidebarsNotOverlaid() const;
    bool IsSidebarOverlaid(std::string_view sidebarName) const;
    void TurnWebBrowsersInvisible() const;
    // Clears every browser object's address, which hides it.
    void ClearWebBrowserAddresses() const;
    // The order change's step: a page whose content closes on an order change is cleared.
    void CloseWebPagesOnOrderChange() const;
    void RenderState(TPELK_State state);
    // In the order state: the camera plays while it has a picture and video is allowed.
    void RenderCrewVideo();
    // Every other state: no camera, no offline picture.
    void StopCrewVideoAndOfflineImage();
    TRect ParentClientRect() const;
    void RepaintParent() const;
    void InvalidateParent() const;
    void SetRepaintTimerEnabled(bool enabled) const;

    std::vector<TPelkItem> WorkingOrder(std::span<const TPelkItem> List);
    void StoreOrder(std::vector<TPelkItem> working, TDriverType DriverType,
                    const std::string& Amount_Initial, const std::string& Amount_ToPay,
                    const std::string& Amount_WithoutTax, const std::string& Amount_Tax,
                    const std::string& Amount_Discount, const std::string& Calculated_Amount);
    void LogStateChangeOn(std::string_view handler, TPELK_State before) const;
    // The template and daypart steps of the minute handler.
    void FollowTemplateAndDaypart();
    void LogItemCatalogueReload(std::string_view prefix) const;

    // Configures everything from the skin document of the program load (the fallback skin
    // "skins/skin_100" without one): the window, the screens, the tray, the side bars, the
    // scroller, the browser objects, the info tag, the slide show and blackout, the POS ports.
    void LoadSkin();
    void ResetSkinConfiguration();
    // The decoded pictures of the engine and the tray: a skin load and a package update
    // make room for the pictures that come next.
    void ForgetPictures();
    void ChoosePrinterElement(const TXmlNode& root);
    // The printer's settings and the ticket's texts from a printer element; an absent attribute
    // takes its default.
    void ApplyPrinterElement(const TXmlNode& printer);
    // Cut to ticket_MaxCharsPerRow characters when that is above 0.
    void AddTicketLine(std::string_view text);
    void AddTicketItemLines();
    void LoadSkinPOSDefinition(const TXmlNode& root);
    void LoadSkinDisplay(const TXmlNode& display, TScreensDefinitions& definitions);
    void LoadSkinObject(const TXmlNode& child);
    void LoadSkinTextScroll(const TXmlNode& node);
    void LoadSkinSideBar(const TXmlNode& node);
    void LoadSkinOrderList(const TXmlNode& node);
    void LoadSkinInfoTag(const TXmlNode& node);
    void LoadSkinWebBrowser(const TXmlNode& node);
    void LoadSkinScreens(const TXmlNode& root, TScreensDefinitions& definitions);
    void OpenSkinPOSPorts();
    TControlBounds ParentWindowBounds() const;
    // The adapters of the fixed register slots.
    template <typename Adapter>
    void WireOrderEvents(Adapter& adapter);
    // The heartbeat timer, on, and the channel; any failure leaves the display without them.
    void CreateHeartbeat();
    // The NewPOS 6 pages an order change asks for, read from its adapter when the change is
    // raised; the flag used is cleared then, when its browser object exists.
    struct TNewpos6Pages {
        bool Choices = false;
        bool Grills = false;
    };
    TNewpos6Pages TakeNewpos6Pages(void* Sender) const;
    // The order change's steps after the pages are closed: the module of the pages asked for,
    // then the rest once it has finished.
    struct TOrderChange {
        void* Sender = nullptr;
        std::vector<TPelkItem> List;
        std::string Amount_Initial, Amount_ToPay, Amount_WithoutTax, Amount_Tax, Amount_Discount,
            Calculated_Amount;
        TDriverType DriverType{};
        TNewpos6Pages Pages;
    };
    void HandleOrderChange(const TOrderChange& change);
    // True when a module was started for the change's pages: the rest follows once it ends.
    bool StartNewpos6Module(const TOrderChange& change);
    void FinishOrderChange(const TOrderChange& change);
    void HandleOrderEnd(void* Sender);
    void SetOrderTotals(void* Sender, const nlohmann::ordered_json& aJson);
    void HandleOrderCanceled(void* Sender);
    void HandlePrintTicket(const std::string& S);

    // The order-event gate: while an order change waits for its module, the later order events
    // (and the NewPOS 6 messages that raise them) are held in arrival order and handled once it
    // has finished. The events that a replayed one raises while a change waits again go before
    // those that arrived after it. heldBytes: what the event keeps while it is held; an event
    // that would take the held events past their count or byte bound is dropped.
    void PassOrderEvent(std::function<void()> event, std::size_t heldBytes = 0);
    void ReleaseHeldOrderEvents();
    void CreateCommandChannel();
    // The minute handler's package step: applies a descriptor that the copy brought, or
    // resumes the copy; true when a package was applied.
    bool ApplyOrFetchPackage();
    // Any failure is only logged at debug mode 10 and leaves the display without a detector.
    void CreateCarDetector();

    const TZQ_ContainerParent FParent;
    TDebugClass* MyDebug = nullptr;
    std::recursive_mutex FOrderStateChangeCS;
    std::atomic<TPELK_State> FState{plq_Blackout};
    bool FWasStateChange = false;
    std::uint64_t FStateChangeNumber = 0;

    std::unique_ptr<TDisplayEngine> FDisplayEngine;
    std::unique_ptr<TSSVEngine> FSSVEngine;
    std::unique_ptr<TDisplay2007> FDisplay1;
    std::unique_ptr<TOrderEngine> FOrderEngine;
    std::unique_ptr<TBlackOut> FBlackOut;
    std::unique_ptr<TProgramTemplates> FTemplates;
    std::unique_ptr<TPOSPorts> FPOSPorts;
    // The controller as the command channel sees it; outlives the channel.
    std::unique_ptr<TCommandChannelHost> FCommandChannelHost;
    std::unique_ptr<TXMLCommunicationOrder> ATCPCommander;
    std::unique_ptr<TPackageCopyThread> FPackageCopyThread;
    std::unique_ptr<TPrintWorker> FPrintWorker;
    std::unique_ptr<QTimer> FOrderTimeoutTimer;
    std::int32_t FOrderTimeoutSeconds = 0;
    std::unique_ptr<QTimer> t_ssipc;
    std::unique_ptr<TssSimpleIPC> ss;
    std::unique_ptr<TComCarDetector> FCarDetector;
    std::vector<RCameraSettings> FCameraSettings;
    std::unique_ptr<TVLCMediaPlayer> FVLCMediaPlayer;
    std::unique_ptr<QLabel> FOfflineImage;
    std::string FOfflineImagePath;
    // What the routes reach the controller through.
    std::shared_ptr<TWebRouteTarget> FWebRouteTarget;
    std::unique_ptr<TWebModuleRunner> FWebModuleRunner;
    // An order change waits for its module.
    bool FOrderChangeWaiting = false;
    struct THeldOrderEvent {
        std::function<void()> Event;
        std::size_t Bytes = 0;
    };
    std::deque<THeldOrderEvent> FHeldOrderEvents;
    std::size_t FHeldOrderBytes = 0;
    std::size_t FMaxHeldOrderBytes = MaxHeldOrderBytes;
    // A held event is being handled: how many events it has raised into the queue's front.
    bool FReplayingHeldEvent = false;
    std::size_t FReplayRaised = 0;
    // Requested when the controller is being freed: running loyalty scans end.
    std::stop_source FScanStop;
};
