/*
 * Drives the display's screen state machine. The constructor builds the drawing engines, order
 * intake, printer, timers and web routes so that each exists before anything holding a pointer or
 * callback to it. The destructor takes away every source of calls before it frees the engines.
 * setState is the only writer of the state and runs under a recursive lock that Render also takes,
 * so a paint never sees a change half made. TickSecond runs once a second: the minute handler when
 * the minute of day moves, then the blackout window, the empty-order time-out and the per-state
 * work, then a repaint. The order engine's timed requests go through ExternalSetState, which drops
 * any request made before a later state change.
 */
#include "screen_controller.h"

#include <QLabel>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "adapter_generic_pos.h"
#include "adapter_micros.h"
#include "adapter_newpos6.h"
#include "adapter_qov.h"
#include "blackout.h"
#include "car_presence.h"
#include "clock.h"
#include "code_page.h"
#include "com_car_detector.h"
#include "display_canvas.h"
#include "gui_timer.h"
#include "item_catalogue.h"
#include "item_translation.h"
#include "log_file.h"
#include "net_utils.h"
#include "on_scope_exit.h"
#include "order_engine.h"
#include "package_copy_thread.h"
#include "package_update.h"
#include "paths.h"
#include "pos_ports.h"
#include "print_worker.h"
#include "printer_device_language.h"
#include "program_templates.h"
#include "register_filters.h"
#include "settings_loader.h"
#include "sidebar_images.h"
#include "simple_ipc.h"
#include "skin_switches.h"
#include "ssv_engine.h"
#include "text_scroller.h"
#include "tray_control.h"
#include "vlc_media_player.h"
#include "web_browser_object.h"
#include "web_module_runner.h"
#include "web_routes.h"
#include "web_server.h"
#include "xml_communication_order.h"
#include "xml_tcp_listener.h"

namespace {

// Looked up by the state's numeric value, so the names must stay in the enumeration's order.
constexpr std::string_view StateNames[] = {
    "plq_Blackout", "plq_SSV",       "plq_CarDetected", "plq_Welcome",
    "plq_Order",    "plq_EndScreen", "plq_Unknown",
};

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

// Compares the calendar days by flooring both moments to whole days: 23:59 and 00:01 of the next
// day differ, while 00:01 and 23:59 of one day match.
bool SameDay(TDateTime a, TDateTime b) {
    return std::chrono::floor<std::chrono::days>(a) == std::chrono::floor<std::chrono::days>(b);
}

// Gives 0 to 1439; for example 14:05 gives 14 * 60 + 5 = 845.
std::int32_t MinuteOfDay(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    return parts.Hour * 60 + parts.Minute;
}

// A site file as text: UTF-8 as it stands, anything else read in the "ANSI" code page.
std::string ReadSiteFileText(const std::string& fileName) {
    // Binary mode keeps the bytes exactly as stored; a file that cannot be opened yields an empty
    // string.
    std::ifstream file(ResolvePath(fileName), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
}

}  // namespace

// Values outside the named range are logged as their number rather than read past the array.
std::string PELKStateName(TPELK_State state) {
    if (state < plq_Blackout || state > plq_Unknown)
        return std::to_string(static_cast<int>(state));
    return std::string(StateNames[state]);
}

// The key type is private, so only this function can build a controller.
std::unique_ptr<TZQ_Container> TZQ_Container::CreateParented(TZQ_ContainerParent Parent) {
    return std::make_unique<TZQ_Container>(TCreateKey{}, std::move(Parent));
}

// Construction order matters: each engine is made before the objects that keep a raw pointer to
// it.
TZQ_Container::TZQ_Container(TCreateKey, TZQ_ContainerParent Parent) : FParent(std::move(Parent)) {
    FDisplayEngine = std::make_unique<TDisplayEngine>();
    // The canvas rectangle is taken again at every Render; this first value serves until the first
    // paint.
    FDisplayEngine->CanvasRect = ParentClientRect();
    FDisplayEngine->ImageGraphDir = ProgramFolder() + "Graphics/";

    FSSVEngine = std::make_unique<TSSVEngine>();
    FSSVEngine->FSlideChangeEvent = [this](void* sender) { DoOnSlideChange(sender); };
    FSSVEngine->DisplayEngine = FDisplayEngine.get();

    FDisplay1 = std::make_unique<TDisplay2007>();
    FDisplay1->AlignToClient = true;
    const TRect client = ParentClientRect();
    FDisplay1->SetBounds({client.Left, client.Top, client.Width(), client.Height()});
    FDisplay1->Visible = false;
    FDisplay1->Open();

    FOrderEngine = std::make_unique<TOrderEngine>();
    FOrderEngine->TextDisplayEngine = FDisplayEngine.get();
    FOrderEngine->ImageDisplayEngine = FDisplay1.get();
    // The engine's timed requests carry the state-change number of their start, so a request
    // overtaken by a later change is dropped.
    FOrderEngine->ExternalSetState = [this](TPELK_State value, std::uint64_t stateChange) {
        ExternalSetState(value, stateChange);
    };
    FOrderEngine->GetStateChangeNumber = [this] { return GetStateChangeNumber(); };
    // Read at construction only; a skin or settings reload does not change it.
    FOrderEngine->SetEmptyOrderTimeout(ReadSettingInteger("GENERAL", "EmptyOrderTimeout", 0));

    FBlackOut = std::make_unique<TBlackOut>();
    FBlackOut->DisplayEngine = FDisplayEngine.get();

    // Needs the slide-show engine, the order engine's side bars and the blackout, so it comes
    // after all three.
    FTemplates = std::make_unique<TProgramTemplates>(*FSSVEngine, FOrderEngine->SidebarObjects,
                                                     *FBlackOut, ControllerLog());

    // The first callback wires each MICROS adapter, which also reports totals through
    // DoOnSetOrderTotals. The second sends each register event through the order-event gate with
    // the bytes it keeps.
    FPOSPorts = std::make_unique<TPOSPorts>(
        [this](TAdapterMicros& adapter) {
            WireOrderEvents(adapter);
            adapter.SetOrderTotals = [this](void* sender, const nlohmann::ordered_json& totals) {
                DoOnSetOrderTotals(sender, totals);
            };
        },
        [this](std::function<void()> delivery, std::size_t heldBytes) {
            PassOrderEvent(std::move(delivery), heldBytes);
        });
    // Only the NewPOS 3 adapters also report unknown events.
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot) {
        TAdapterQov& adapter = FPOSPorts->AdapterQov(slot);
        WireOrderEvents(adapter);
        adapter.OnUnknownEvent = [this](void* sender, std::int32_t code) {
            DoOnUnknownEvent(sender, code);
        };
    }

    for (std::size_t slot = 0; slot < POSSlotCount; ++slot)
        WireOrderEvents(FPOSPorts->AdapterNewpos6(slot));
    for (std::size_t slot = 0; slot < POSSlotCount; ++slot)
        WireOrderEvents(FPOSPorts->AdapterGeneric(slot));

    // With the host library present, the host delivers packages and no copy thread exists;
    // ApplyOrFetchPackage then always returns false.
    if (!FParent.HostLibraryPresent)
        FPackageCopyThread = std::make_unique<TPackageCopyThread>();

    CreateCommandChannel();

    // No printer until a skin names one.
    LocalPrinter = std::make_unique<TPrinterDeviceLanguage>("", "");
    // LocalPrinter must exist first, because the worker's result callback writes into its error
    // message.
    FPrintWorker = std::make_unique<TPrintWorker>(
        DefaultPrintSend(),
        [this](const std::string& result) { LocalPrinter->HWParams.sLastErrorMsg = result; });

    LoadItemCatalogue(MyDebug);

    CreateHeartbeat();

    // Both times start equal, so the heartbeat reports no input until the first order event.
    rli.firststarttime = Clock().Now();
    rli.lastinputtime = rli.firststarttime;

    // Made here but not started: ResetOrderTimeout switches it on when an order event arrives.
    FOrderTimeoutTimer = std::make_unique<QTimer>();
    FOrderTimeoutTimer->setInterval(1000);
    QObject::connect(FOrderTimeoutTimer.get(), &QTimer::timeout, [this] { t_ordertimeoutTimer(); });

    UseHighLights = false;
    array_previousorder.clear();

    // The default of 86400 seconds is one day.
    setting_ordertimeout = ReadSettingInteger("SETTINGS", "OrderSecondsTimeout", 86400);
    ZUV_ID = ReadSettingInteger("GENERAL", "ZUV_ID", 0);

    ZUVType = 1;
    // ZUV_ID must be read first, because the filters are loaded for this display's number.
    ClearRegisterFilters();
    LoadRegisterFilters(ZUV_ID);

    // The cameras are read first: VLCPlayer_Create makes a player only when a "crew" camera is
    // listed, and the offline picture belongs to that player's panel.
    LoadCamerasSettings();
    VLCPlayer_Create();
    LoadOfflineImage();

    // The runner must exist before the routes, whose module bodies run through it.
    FWebModuleRunner = std::make_unique<TWebModuleRunner>(*this);
    RegisterWebRoutes();

    FInfoTagVisible = false;
    const std::string localIP = GetLocalIP();
    // The control page gets the full info text, while the on-screen tag shows only the last part
    // of the address.
    FInfoTagWebUI = BuildInfoText(localIP);
    FInfoTagZUV = LastAddressPart(localIP);

    // Made last, so a detector notification finds the slide-show engine and the web server ready.
    CreateCarDetector();
}

// The module routes are closed first, which releases routes still waiting for a run, before the
// routes themselves are removed.
TZQ_Container::~TZQ_Container() {
    // Nothing may call in while the engines go away: no request, no register, no timer, no car,
    // no camera thread, no module.
    CloseModuleRoutes();
    RemoveWebRoutes();
    FCarDetector.reset();
    FPOSPorts.reset();
    FVLCMediaPlayer.reset();
    FOfflineImage.reset();
    ATCPCommander.reset();
    FPackageCopyThread.reset();
    // No ticket can come any more: the waiting ones go to the spooler before anything goes.
    FPrintWorker.reset();
    FOrderTimeoutTimer->stop();
    if (t_ssipc)
        t_ssipc->stop();
    FTemplates.reset();

    ItemTranslations.clear();
    LocalPrinter.reset();
    // The objects that draw go before the drawing engine and the tray they draw through. The
    // order engine's field is cleared before the engine goes, so no tick finds it half-freed.
    TextScroll1.reset();
    // While the engine is being freed, OrderEngine() returns null and TickSecond returns at once.
    std::unique_ptr<TOrderEngine> orderEngine = std::move(FOrderEngine);
    orderEngine.reset();
    FSSVEngine.reset();
    FBlackOut.reset();
    FDisplay1.reset();
    FDisplayEngine.reset();
    // Their panes leave the window, which outlives the controller.
    WebBrowserObjects.clear();
    FOrderTimeoutTimer.reset();
    t_ssipc.reset();
    ss.reset();
}

// One template serves all four adapter kinds; each handler is bound to this controller, which must
// outlive the adapter.
template <typename Adapter>
void TZQ_Container::WireOrderEvents(Adapter& adapter) {
    adapter.OnOrderChange =
        [this](void* sender, std::span<const TPelkItem> list, const std::string& initial,
               const std::string& toPay, const std::string& withoutTax, const std::string& tax,
               const std::string& discount, const std::string& calculated, TDriverType driverType) {
            DoOnOrderChange(sender, list, initial, toPay, withoutTax, tax, discount, calculated,
                            driverType);
        };
    adapter.OnOrderEnd = [this](void* sender) { DoOnOrderEnd(sender); };
    adapter.OnOrderCanceled = [this](void* sender) { DoOnOrderCanceled(sender); };
    adapter.OnTotalStart = [this](void* sender) { DoOnTotalStart(sender); };
    adapter.OnTotalStop = [this](void* sender) { DoOnTotalStop(sender); };
    // A MICROS register asks for no ticket.
    if constexpr (requires { adapter.OnPrintTicket; })
        adapter.OnPrintTicket = [this](void* sender, const std::string& S) {
            // Checked at compile time: adapter types without OnPrintTicket skip this assignment.
            PrintTicket(sender, S);
        };
}

TXMLTCPListener& TZQ_Container::Newpos6Listener(std::size_t index) const {
    return FPOSPorts->Newpos6Listener(index);
}

TAdapterNewpos6& TZQ_Container::Newpos6Adapter(std::size_t index) const {
    return FPOSPorts->AdapterNewpos6(index);
}

TXMLTCPListener& TZQ_Container::GenericListener(std::size_t index) const {
    return FPOSPorts->GenericListener(index);
}

TAdapterGenericPOS& TZQ_Container::GenericAdapter(std::size_t index) const {
    return FPOSPorts->AdapterGeneric(index);
}

TListener& TZQ_Container::NPListener(std::size_t index) const {
    return FPOSPorts->NPListener(index);
}

TAdapterQov& TZQ_Container::QovAdapter(std::size_t index) const {
    return FPOSPorts->AdapterQov(index);
}

// The ports pass the logger on to their adapters and listeners.
void TZQ_Container::SetMyDebugClass(TDebugClass* Value) {
    MyDebug = Value;
    FPOSPorts->SetMyDebugClass(Value);
}

// Unlike DebugLog, a line is never lost: without a logger it goes to the "ZuvDebug_" file whatever
// minMode is.
void TZQ_Container::Log(std::string_view text, int minMode) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(text, minMode);
    else
        V_LogFile("ZuvDebug_", text);
}

TControllerLog TZQ_Container::ControllerLog() {
    return [this](std::string_view text, int minMode) { Log(text, minMode); };
}

void TZQ_Container::DebugLog(std::string_view text, TVerboseLevels level) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(text, level);
}

TRect TZQ_Container::ParentClientRect() const {
    return FParent.ClientRect ? FParent.ClientRect() : TRect{};
}

void TZQ_Container::RepaintParent() const {
    if (FParent.Repaint)
        FParent.Repaint();
}

void TZQ_Container::InvalidateParent() const {
    if (FParent.Invalidate)
        FParent.Invalidate();
}

void TZQ_Container::SetRepaintTimerEnabled(bool enabled) const {
    if (FParent.RepaintTimer != nullptr)
        SetTimerEnabled(*FParent.RepaintTimer, enabled);
}

// --- Screen state ---

void TZQ_Container::setState(TPELK_State Value) {
    // Recursive, because OnStateChanged and the calls below may enter setState or Render again on
    // the same thread.
    std::lock_guard lock(FOrderStateChangeCS);
    const TPELK_State old = GetState();
    DebugLog("Set state entered old:" + PELKStateName(old) + ", new:" + PELKStateName(Value),
             vlDebug);
    // The redirect happens before the change is measured: a plq_SSV request while already in
    // plq_Order counts as no change.
    if (Value == plq_SSV && ReadSettingInteger("GENERAL", "DisableSSV", 0) == 1) {
        ClearOrderData();
        FSSVEngine->Set_Active(false);
        if (const PCameraSettings crew = GetCameraSettings("crew"))
            SetAllowVideo(crew->defaultShow);
        Value = plq_Order;
    }
    FWasStateChange = Value != old;
    // The server learns the state on every call, even when it does not change.
    if (TWebUiHttpServer* server = WebUiHttpServer())
        server->SetCurrentState(Value);
    if (FWasStateChange) {
        ++FStateChangeNumber;
        Log("State changed on setState from " + PELKStateName(old) + " to " + PELKStateName(Value),
            3);
    }
    // Order to end screen stops the periodic repaint. Leaving the end screen for any state, for
    // example plq_EndScreen to plq_SSV, clears the order it was showing.
    if (old == plq_Order && Value == plq_EndScreen)
        SetRepaintTimerEnabled(false);
    else if (old == plq_EndScreen && Value != plq_EndScreen)
        ClearOrderData();
    FState = Value;
    // The slide-show engine runs only in plq_SSV, so blackout and order screens do not advance
    // slides.
    FSSVEngine->Set_Active(Value == plq_SSV);
    if (FWasStateChange && OnStateChanged)
        OnStateChanged();
    // Broadcast only queues, so this is safe under the lock.
    if (Value == plq_EndScreen)
        BroadcastFidState(false, "", true);
    if (FWasStateChange)
        NeedRepaint = true;
}

void TZQ_Container::ExternalSetState(TPELK_State Value, std::uint64_t aStateChange) {
    // For example, plq_Unknown while in plq_Unknown becomes plq_SSV.
    if (Value == plq_Unknown)
        Value = NextState(GetState());
    // A request started at number 5 is dropped once a change has raised the count to 6.
    if (aStateChange == FStateChangeNumber)
        setState(Value);
}

void TZQ_Container::ClearOrderData() {
    FOrderEngine->SetOrder({});
    FOrderEngine->OrderTotal_ToPay = "0";
    FOrderEngine->OrderTotal_Initial = "0";
    LastFIDScan.clear();
    LastFIDScanOk = true;
}

// --- Periodic work ---

void TZQ_Container::TickSecond() {
    DebugLog("TickSecond NeedRepaint:" + BoolText(NeedRepaint), vlDebug);
    // Null only while the destructor frees the order engine.
    if (!FOrderEngine)
        return;
    const TPELK_State stateAtStart = GetState();

    // LastMinuteOfDay starts at -1, so the first tick always runs the minute handler.
    const std::int32_t minute = MinuteOfDay(Clock().Now());
    if (minute != LastMinuteOfDay) {
        LastMinuteOfDay = minute;
        // Skipped when the handler is already running further up this thread's stack.
        if (!inside_minutehandler)
            EveryMinuteHandler();
    }

    // The blackout runs first, so its state decides whether the empty-order time-out counts below.
    TickBlackout();

    const TPELK_State afterBlackout = GetState();
    // The empty-order count runs down only while an order screen is up.
    if (afterBlackout != plq_SSV && afterBlackout != plq_Blackout) {
        FOrderEngine->DecreaseEOTimeout();
        if (FOrderEngine->OrderTimeOut())
            setState(plq_SSV);
    }

    // Reads the state again, because the blackout or the time-out may have just changed it.
    TickStateWork(GetState());

    const TPELK_State stateAtEnd = GetState();
    if (stateAtEnd != stateAtStart) {
        NeedRepaint = true;
        // These lines give the states as numbers, not through PELKStateName.
        Log("State changed on TickSecond from " + std::to_string(stateAtStart) + " to " +
                std::to_string(stateAtEnd),
            3);
    }
    RepaintParent();
    // Runs after the repaint, so the host's window follows the state even when an earlier request
    // was lost.
    RequestVisibilityWhileDisagreeing();
}

void TZQ_Container::TickBlackout() {
    // Called every second during the blackout; after the first call setState sees no change, so
    // the counter and OnStateChanged move only once.
    if (FBlackOut->NowIsBlackOut()) {
        DebugLog("Now is blackout", vlDebug);
        // The entry dump is written only on the tick that enters the blackout and at debug mode 2
        // or above.
        if (GetState() != plq_Blackout && MyDebug != nullptr && MyDebug->Mode() >= 2)
            LogBlackoutEntry();
        setState(plq_Blackout);
        StopScrollerAndSidebars();
    } else if (GetState() == plq_Blackout) {
        DebugLog("ZUV switched from blackout state to SSV", vlMedium);
        setState(plq_SSV);
        StopScrollerAndSidebars();
    }
}

void TZQ_Container::LogBlackoutEntry() {
    DebugLog("ZUV switched from state " + std::to_string(GetState()) +
                 " to Blackout. Blackout interval: " + FBlackOut->BlackOutStart + "-" +
                 FBlackOut->BlackOutStop,
             vlMedium);
    if (const TXmlNode& node = FTemplates->MainTemplateNode)
        V_LogFile("blackoutevents", "MainTemplateNode dump: " + node.Xml());
    else
        DebugLog("MainTemplateNode is nil", vlMedium);
    // The override file is read as UTF-8 or ANSI text, so the dump is readable whatever its
    // encoding.
    const std::string overrideFile = ProgramFolder() + "data/blackout.xml";
    if (FileExists(overrideFile)) {
        DebugLog("Blackout override file dump: " + ReadSiteFileText(overrideFile), vlMedium);
    } else {
        DebugLog("Blackout override file is missing", vlMedium);
    }
}

void TZQ_Container::TickStateWork(TPELK_State state) {
    switch (state) {
        case plq_SSV:
            Log("TickSecond SSV", 3);
            // A pending slide reset reloads from the main template's slide node and forces a
            // repaint.
            if (FSSVEngine->IsSlideResetNeeded()) {
                FSSVEngine->ReloadSlidesFromXML(FTemplates->MainSSVImagesNode);
                NeedRepaint = true;
            }
            break;
        case plq_Order:
            Log("TickSecond Order", 3);
            // Every second in plq_Order the side bars are made visible and advanced one step.
            for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects) {
                sidebar->SetVisible(true);
                sidebar->TickSecond();
            }
            break;
        case plq_EndScreen:
            Log("TickSecond EndScreen", 3);
            // The count goes down only when the skin has an end screen. With ttl_endscreen 5 the
            // fifth tick reaches 0 and returns to the slide show, then rechecks templates at once.
            if (EndScreenFound && --ttl_endscreen <= 0) {
                setState(plq_SSV);
                EveryMinuteHandler();
            }
            break;
        default:
            DebugLog("TickSecond " + std::to_string(state), vlDebug);
            break;
    }
}

void TZQ_Container::RequestVisibilityWhileDisagreeing() {
    if (!OnStateChanged)
        return;
    const TPELK_State state = GetState();
    // The host should show the window only for the order and end screens; the request repeats
    // every second until FQuarnVisible agrees.
    const bool shown = state == plq_Order || state == plq_EndScreen;
    if (shown != FQuarnVisible)
        OnStateChanged();
}

void TZQ_Container::StopScrollerAndSidebars() {
    if (TextScroll1) {
        TextScroll1->StopScroll();
        TextScroll1->SetVisible(false);
    }
    SetSidebarsVisible(false);
}

void TZQ_Container::SetSidebarsVisible(bool visible) const {
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects)
        sidebar->SetVisible(visible);
}

void TZQ_Container::EveryMinuteHandler() {
    DebugLog("Start Minute Handler", vlDebug);
    // The scope guard clears the flag even when a step throws, so the tick can run the handler
    // again.
    inside_minutehandler = true;
    const TOnScopeExit done([this] {
        inside_minutehandler = false;
        DebugLog("End Minute Handler", vlDebug);
    });
    // Package and day-change reloads run only in the blackout or slide show, never while an order
    // is shown; each returns early and defers the template check.
    if (IsBlackoutOrSlideShow(GetState()) && ApplyOrFetchPackage())
        return;
    if (IsBlackoutOrSlideShow(GetState()) && !SameDay(LastDateSkinChanged, Clock().Now())) {
        ReloadOnDayChange();
        return;
    }
    FollowTemplateAndDaypart();
}

// The copy is resumed only in the blackout or the slide show, so that it never writes into the
// program folder while an order is shown; the descriptor it brought is applied at the next
// minute, once the copy is suspended again.
bool TZQ_Container::ApplyOrFetchPackage() {
    // No copy thread, or a copy still running, means there is nothing to apply yet.
    if (!FPackageCopyThread || !FPackageCopyThread->Suspended())
        return false;
    // Without a descriptor the copy is resumed; the next minute that finds it suspended may find
    // one.
    if (!ZupdateExists()) {
        FPackageCopyThread->Resume();
        return false;
    }
    V_LogFile("ZuvDebug_", "Start package update");
    const bool applied = ProcessPackageUpdate();
    V_LogFile("ZuvDebug_", "End package update");
    // Reloads only when the package was applied; a failed update leaves the current skin.
    if (applied)
        AfterUpdatePackage();
    return applied;
}

void TZQ_Container::FollowTemplateAndDaypart() {
    const std::int32_t templateID = FTemplates->GetTemplateID();
    // A template ID of 0 is treated as an error: the current template and daypart stay.
    if (templateID == 0) {
        V_LogFile("Errors_", "GetTemplateID function returned 0.");
        return;
    }
    // A new template reloads its library and takes the daypart fresh, without comparing it to the
    // old one.
    if (templateID != FTemplates->CurrentTemplateID) {
        FTemplates->CurrentTemplateID = templateID;
        FTemplates->LoadTemplateLibrary();
        FTemplates->CurrentDaypartID = FTemplates->GetDayPartID();
        BroadcastAllSettingsWhenServing();
        return;
    }
    const std::int32_t daypartID = FTemplates->GetDayPartID();
    // The settings are broadcast only when the daypart has moved.
    if (daypartID != FTemplates->CurrentDaypartID) {
        FTemplates->CurrentDaypartID = daypartID;
        BroadcastAllSettingsWhenServing();
    }
}

// --- Rendering ---

void TZQ_Container::Render(TDisplayCanvas& ACanvas) {
    std::lock_guard lock(FOrderStateChangeCS);
    DebugLog("Start render", vlDebug);
    // The canvas is borrowed from the main form for this call only; the guard below returns it
    // even when drawing throws.
    FDisplayEngine->Canvas = &ACanvas;
    FDisplayEngine->CanvasRect = ParentClientRect();
    // The canvas belongs to the main form: nothing may draw on it between renders.
    const TOnScopeExit release([this] {
        FDisplayEngine->Canvas = nullptr;
        FDisplay1->ExternalCanvas2Draw = nullptr;
    });
    // The order screen draws the tray through its screen definition.
    FDisplay1->Visible = false;

    RenderState(GetState());
    // Drawn after the state, so it sits on top of every screen.
    if (FInfoTagVisible)
        FDisplayEngine->GD_ShowTextW(FInfoTagZUV, FInfoTagStyle, 0, 0, 0);
    DebugLog("End render", vlDebug);
    // Cleared only after a render that did not throw; an exception leaves the repaint request
    // standing.
    NeedRepaint = false;
}

void TZQ_Container::RenderState(TPELK_State state) {
    switch (state) {
        // Blackout and slide show stop the camera and hide the browser panes but keep their
        // addresses.
        case plq_Blackout:
            FBlackOut->DisplayAll();
            DebugLog("Stop play from RENDER plq_Blackout", vlDebug);
            StopCrewVideoAndOfflineImage();
            TurnWebBrowsersInvisible();
            break;
        case plq_SSV:
            FSSVEngine->DisplayAll();
            DebugLog("Stop play from RENDER plq_SSV", vlDebug);
            StopCrewVideoAndOfflineImage();
            TurnWebBrowsersInvisible();
            break;
        // These screens clear every browser address, which also hides the panes.
        case plq_CarDetected:
        case plq_Welcome:
        case plq_EndScreen:
            DebugLog("Stop play from RENDER " + PELKStateName(state), vlDebug);
            StopCrewVideoAndOfflineImage();
            FOrderEngine->DisplayScreen(state);
            ClearWebBrowserAddresses();
            break;
        case plq_Order:
            // Side bars under a visible browser pane are hidden before the order draws, so the
            // pane is not drawn over.
            ShowSidebarsNotOverlaid();
            FOrderEngine->Display_InOrder();
            RenderCrewVideo();
            if (TextScroll1)
                TextScroll1->DoPaint();
            break;
        case plq_Unknown:
            break;
    }
}

// --- The car detector in the lane ---
// A car arriving while the slide show or the end screen is up switches to the car-arrival
// screen; the control page sees the detector through the settings.

void TZQ_Container::CreateCarDetector() {
    // Without a settings store no detector is made, and CarDetector() stays null.
    const TSettingsLoader* settings = SettingsLoader();
    if (settings == nullptr)
        return;
    try {
        // A null result means the settings leave the detector off; nothing else is set up then.
        FCarDetector = MakeCarPresenceDetector(
            *settings, [this](void* sender) { DoOnCarSwitchChange(sender); });
        if (!FCarDetector)
            return;
        // The car-presence slide is set before the port opens, so the first notification finds it.
        FSSVEngine->SetCarPresenceSlide(CarPresenceSlide(*settings));
        FCarDetector->SetActive(true);
    } catch (const std::exception& error) {
        if (MyDebug != nullptr)
            MyDebug->DebugLog(std::string("Error activating car detector! ") + error.what(), 10);
    }
}

void TZQ_Container::DoOnCarSwitchChange(void* /*Sender*/) {
    // Acts only on a real change of presence; repeated reports of the same value do nothing.
    const bool present = CarIsAtTheLane(*FCarDetector);
    if (present == FSSVEngine->CarIsPresent())
        return;
    FSSVEngine->SetCarIsPresent(present);
    const TPELK_State state = GetState();
    // Only an arriving car changes the screen, and only from the slide show or end screen; a
    // departing car leaves the state alone.
    if (present && (state == plq_SSV || state == plq_EndScreen))
        setState(plq_CarDetected);
    BroadcastAllSettingsWhenServing();
}

void TZQ_Container::SetCarDetectorActive(bool Value) {
    if (!FCarDetector || Value == FCarDetector->Active())
        return;
    // Switching off clears presence at once; switching on takes the line's current reading.
    FSSVEngine->SetCarIsPresent(Value && CarIsAtTheLane(*FCarDetector));
    // The settings go out once the port has answered, so they show its real state.
    FCarDetector->SetActive(Value, [] { BroadcastAllSettingsWhenServing(); });
}

void TZQ_Container::AddCarDetectorMember(nlohmann::ordered_json& settings) const {
    // No member is added when there is no detector, so the control page can tell a missing
    // detector from an inactive one.
    if (FCarDetector)
        settings["CarDetector"] = CarDetectorMember(*FCarDetector);
}
