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
//   the command channel: container->ResetOrderTimeout();
//   the host callbacks: container->FQuarnVisible = ...;
//   shutdown: container.reset();   (before the parent's repaint timer and canvas go)
//
// Loading the program file and the skin configures the controller through its public members
// (orderarrangement, EndScreenFound, EndScreenTTL, the info tag, TextScroll1, the engines'
// screen definitions and side bars, MainTemplateNode, MainSSVImagesNode, CurrentTemplateID,
// CurrentDaypartID, LastDateSkinChanged) and opens the NewPOS 6 registers it names.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "date_time.h"
#include "debug_class.h"
#include "display_engine.h"
#include "pelk_types.h"
#include "xml_document.h"

class QTimer;
class TAdapterNewpos6;
class TBlackOut;
class TDisplay2007;
class TDisplayCanvas;
class TOrderEngine;
class TSSVEngine;
class TVORQTextScroller;
class TXMLTCPListener;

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
    // The per-minute work; also run by start-up and by the order end and cancel.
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

    // Restarts the order-inactivity count and switches its timer on.
    void ResetOrderTimeout();
    // The order-inactivity timer's event (every 1000 ms): once it has counted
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

    // --- Program and templates ---

    std::int32_t CurrentTemplateID = -1;
    std::int32_t CurrentDaypartID = -1;
    TDateTime LastDateSkinChanged{};
    // The template in force and its slides node; null while no template is.
    TXmlNode MainTemplateNode;
    TXmlNode MainSSVImagesNode;

    // [GENERAL] ZUV_ID: this display's number among the displays of the site.
    std::int32_t ZUV_ID = 0;
    RZUVStatus rli;

    // --- Owned objects ---

    TDisplayEngine& DisplayEngine() const { return *FDisplayEngine; }
    TSSVEngine& SSVEngine() const { return *FSSVEngine; }
    // The tray, drawn by the order screen's Tray element.
    TDisplay2007& Display1() const { return *FDisplay1; }
    // Null only while the controller is being freed.
    TOrderEngine* OrderEngine() const { return FOrderEngine.get(); }
    TBlackOut& BlackOut() const { return *FBlackOut; }

    // The NewPOS 6 registers: index 0 the first, 1 the secondary, 2 the third. Each adapter
    // holds its listener and raises its events to the handlers above; both stay closed until
    // the POS definition opens them.
    static constexpr std::size_t Newpos6PairCount = 3;
    TXMLTCPListener& Newpos6Listener(std::size_t index) const;
    TAdapterNewpos6& Newpos6Adapter(std::size_t index) const;

  private:
    // The controller's log: through the debug logger at that mode, or straight to
    // "ZuvDebug_" while there is none.
    void Log(std::string_view text, int minMode) const;
    // Through the debug logger at that level; nothing without one.
    void DebugLog(std::string_view text, TVerboseLevels level) const;

    // Empties the order lines, sets the two main totals to "0" and forgets the loyalty scan.
    void ClearOrderData();
    void TickBlackout();
    void LogBlackoutEntry();
    void TickStateWork(TPELK_State state);
    void RequestVisibilityWhileDisagreeing();
    // Stops and hides the scroller (when there is one) and hides the side bars.
    void StopScrollerAndSidebars();
    void SetSidebarsVisible(bool visible) const;
    void RenderState(TPELK_State state);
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
    void WireOrderEvents(TAdapterNewpos6& adapter);
    void ReportNewpos6Pages(void* Sender) const;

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
    struct TNewpos6Pair {
        std::unique_ptr<TXMLTCPListener> Listener;
        std::unique_ptr<TAdapterNewpos6> Adapter;
    };
    std::array<TNewpos6Pair, Newpos6PairCount> FNewpos6Pairs;
    std::unique_ptr<QTimer> FOrderTimeoutTimer;
    std::int32_t FOrderTimeoutSeconds = 0;
};
