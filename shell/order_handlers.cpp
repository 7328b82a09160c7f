// The screen controller's order events: they turn the POS side's events into state changes
// and into the order engine's current order and totals, keep the order-inactivity timer, and
// mark what changed since the previous version of the order.

#include <QTimer>

#include <nlohmann/json.hpp>

#include "adapter_newpos6.h"
#include "clock.h"
#include "gui_timer.h"
#include "log_file.h"
#include "on_scope_exit.h"
#include "order_arrangement.h"
#include "order_engine.h"
#include "order_highlights.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "skin_switches.h"
#include "web_browser_object.h"
#include "web_module_runner.h"

namespace {

// What an order change's items keep while the change is held: their texts and the items.
std::size_t HeldBytesOf(const std::vector<TPelkItem>& items) {
    // The count is each item's fixed size plus the characters of the strings it owns. For example,
    // 2 items whose only text is a 10-character NameLong count 2*sizeof(TPelkItem)+20.
    std::size_t bytes = items.size() * sizeof(TPelkItem);
    for (const TPelkItem& item : items) {
        bytes += item.NameLong.size() + item.NameDesc.size() + item.NameDT.size() +
                 item.Image.size() + item.Price_s.size();
        // Each family group's text counts too, one string per group.
        for (const std::string& group : item.FamilyGroups)
            bytes += group.size();
    }
    return bytes;
}

// The member's text: a string as it is, any other value as JSON, a missing member empty.
std::string MemberText(const nlohmann::ordered_json& object, const char* name) {
    // A value that is not an object gives empty text for every member, so SetOrderTotals then
    // blanks all six totals.
    if (!object.is_object())
        return {};
    const auto member = object.find(name);
    // An explicit null counts as missing.
    if (member == object.end() || member->is_null())
        return {};
    // {"Amount_Tax":"1,50"} gives 1,50 without quotes, while {"Amount_Tax":1.5} gives its dump,
    // 1.5.
    return member->is_string() ? member->get<std::string>() : member->dump();
}

}  // namespace

void TZQ_Container::DoOnOrderChange(void* Sender, std::span<const TPelkItem> List,
                                    const std::string& Amount_Initial,
                                    const std::string& Amount_ToPay,
                                    const std::string& Amount_WithoutTax,
                                    const std::string& Amount_Tax,
                                    const std::string& Amount_Discount,
                                    const std::string& Calculated_Amount, TDriverType DriverType) {
    // The change owns a copy of the lines, since the span does not outlive this call and a held
    // change runs later. The Newpos6 pages are taken now, on arrival, which also clears the
    // adapter's show flag.
    TOrderChange change{Sender,
                        {List.begin(), List.end()},
                        Amount_Initial,
                        Amount_ToPay,
                        Amount_WithoutTax,
                        Amount_Tax,
                        Amount_Discount,
                        Calculated_Amount,
                        DriverType,
                        DriverType == dtNewpos6 ? TakeNewpos6Pages(Sender) : TNewpos6Pages{}};
    // Counted before the change is moved into the event below.
    const std::size_t heldBytes = HeldBytesOf(change.List);
    PassOrderEvent([this, change = std::move(change)] { HandleOrderChange(change); }, heldBytes);
}

// Runs the event at once unless a change is waiting for its web module. Otherwise it holds the
// event for ReleaseHeldOrderEvents, within a bound on the number of events and on their bytes.
void TZQ_Container::PassOrderEvent(std::function<void()> event, std::size_t heldBytes) {
    if (!FOrderChangeWaiting) {
        event();
        return;
    }
    // Both bounds are checked before adding. With 900 bytes held, 200 more and a bound of 1000,
    // the event is logged and dropped.
    if (FHeldOrderEvents.size() >= MaxHeldOrderEvents ||
        FHeldOrderBytes + heldBytes > FMaxHeldOrderBytes) {
        V_LogFile("Errors_", "Order event dropped: queue full");
        return;
    }
    FHeldOrderBytes += heldBytes;
    THeldOrderEvent held{std::move(event), heldBytes};
    // A replayed message's own later events come before the messages that followed it.
    if (FReplayingHeldEvent) {
        // Events raised by the one being replayed go in at FReplayRaised, in their own order. With
        // [B,C] held, replaying A that raises X and then Y gives [X,B,C], then [X,Y,B,C].
        FHeldOrderEvents.insert(
            FHeldOrderEvents.begin() + static_cast<std::ptrdiff_t>(FReplayRaised), std::move(held));
        ++FReplayRaised;
        return;
    }
    FHeldOrderEvents.push_back(std::move(held));
}

// Replays the held events in order once no change is waiting.
void TZQ_Container::ReleaseHeldOrderEvents() {
    // A module that ended before it started, inside a replayed event: the replay under way
    // goes on once that event has returned.
    if (FReplayingHeldEvent)
        return;
    // The loop stops as soon as a replayed event starts another module, leaving the rest held
    // until that module's completion calls this again.
    while (!FOrderChangeWaiting && !FHeldOrderEvents.empty()) {
        // The event leaves the queue, and its bytes are released, before it runs, so FReplayRaised
        // counts from the new front.
        std::function<void()> event = std::move(FHeldOrderEvents.front().Event);
        FHeldOrderBytes -= FHeldOrderEvents.front().Bytes;
        FHeldOrderEvents.pop_front();
        FReplayingHeldEvent = true;
        FReplayRaised = 0;
        // The flag is cleared at the end of each pass, whether the event returned or threw.
        const TOnScopeExit replayed([this] { FReplayingHeldEvent = false; });
        try {
            event();
        } catch (const std::exception& e) {
            // The events behind it still come.
            V_LogFile("Errors_", std::string("Exception on held order event: ") + e.what());
        }
    }
}

void TZQ_Container::HandleOrderChange(const TOrderChange& change) {
    DebugLog("Start of OrderChange_FLOW", vlDebug);
    // Before the blackout check: a change during the blackout closes the pages all the same.
    CloseWebPagesOnOrderChange();
    // A change with no module to start is finished now; otherwise the module's completion finishes
    // it.
    if (!StartNewpos6Module(change))
        FinishOrderChange(change);
}

// Finds the adapter by comparing Sender with each Newpos6 slot's address. Choices take priority:
// with both flags set, only choices are taken and the grills flag waits for a later change.
TZQ_Container::TNewpos6Pages TZQ_Container::TakeNewpos6Pages(void* Sender) const {
    TAdapterNewpos6* found = nullptr;
    for (std::size_t slot = 0; slot < Newpos6PairCount && found == nullptr; ++slot) {
        if (&Newpos6Adapter(slot) == Sender)
            found = &Newpos6Adapter(slot);
    }
    TNewpos6Pages pages;
    if (found == nullptr)
        return pages;
    TAdapterNewpos6& adapter = *found;
    // A flag is cleared only when a browser with that content exists; otherwise it stays set and
    // is tried again on the next change.
    if (adapter.hasChoicesToShow) {
        if (GetWebBrowserContainerByContent("PredictiveSales") < 0) {
            V_LogFile("ZuvDebug_",
                      "On orderchange: Error on ShowChoices: no webbrowser with enabled content "
                      "for PredictiveSales");
        } else {
            pages.Choices = true;
            adapter.hasChoicesToShow = false;
        }
    } else if (adapter.hasGrillsToShow) {
        if (GetWebBrowserContainerByContent("Grills") < 0) {
            V_LogFile("ZuvDebug_",
                      "On orderchange: Error on ShowGrills: no webbrowser with enabled content "
                      "for Grills");
        } else {
            pages.Grills = true;
            adapter.hasGrillsToShow = false;
        }
    }
    return pages;
}

bool TZQ_Container::StartNewpos6Module(const TOrderChange& change) {
    // Returns false when no page was taken, or when no browser holds the content any more. The
    // caller then finishes the change directly.
    if (!change.Pages.Choices && !change.Pages.Grills)
        return false;
    const bool choices = change.Pages.Choices;
    const std::int32_t index =
        GetWebBrowserContainerByContent(choices ? "PredictiveSales" : "Grills");
    if (index < 0)
        return false;
    WebBrowserObjects[index]->keepShowing = true;
    V_LogFile("ZuvDebug_", choices ? "Predictive: set true" : "Grills: set true");
    // Without a settings loader the module runs with no setting lines.
    std::vector<std::string> lines =
        SettingsLoader() == nullptr
            ? std::vector<std::string>()
            : SettingsLoader()->ReadSectionValues(choices ? "PREDICTIVE_EXT_MODULE"
                                                          : "GRILLS_SELECTION_MODULE");
    // Set before Run: a completion run at once would otherwise be followed by this line, leaving
    // every later event held.
    FOrderChangeWaiting = true;
    // The completion runs at once when the run ends before it starts.
    FWebModuleRunner->Run(lines, choices ? wp_external : wp_predictive, !choices,
                          [this, change, choices](bool result) {
                              if (choices) {
                                  V_LogFile("ZuvDebug_",
                                            result ? "On orderchange: Choicescreated and showed"
                                                   : "On orderchange: Choices error");
                              }
                              // Cleared first, so events raised while the change is stored run at
                              // once. The held events replay only after this change is stored.
                              FOrderChangeWaiting = false;
                              FinishOrderChange(change);
                              ReleaseHeldOrderEvents();
                          });
    return true;
}

void TZQ_Container::FinishOrderChange(const TOrderChange& change) {
    // The timeout and the last input time are reset even in blackout. The guard logs the end on
    // every return.
    ResetOrderTimeout();
    rli.lastinputtime = Clock().Now();
    const TOnScopeExit ending([this] { DebugLog("Ending OrderChange_FLOW", vlDebug); });

    if (GetState() == plq_Blackout) {
        DebugLog("OrderChanged event while in Blackout state. IGNORED", vlMedium);
        return;
    }
    FOrderEngine->currentdrivertype = change.DriverType;
    setState(plq_Order);
    // The state has changed first: a paint in between draws the previous lines.
    StoreOrder(WorkingOrder(change.List), change.DriverType, change.Amount_Initial,
               change.Amount_ToPay, change.Amount_WithoutTax, change.Amount_Tax,
               change.Amount_Discount, change.Calculated_Amount);
    InvalidateParent();
    NeedRepaint = true;
}

std::vector<TPelkItem> TZQ_Container::WorkingOrder(std::span<const TPelkItem> List) {
    // Without highlights the lines are used as the POS sent them.
    if (!UseHighLights)
        return {List.begin(), List.end()};
    std::vector<TPelkItem> working =
        HighlightOrderChanges(array_previousorder, List, HighLightNewItems);
    // The next comparison drops the lines shown as removed. Previous [A,B] with new [B] shows [A
    // removed, B], and [B] is kept for next time.
    array_previousorder = OrderForNextComparison(working);
    return working;
}

void TZQ_Container::StoreOrder(std::vector<TPelkItem> working, TDriverType DriverType,
                               const std::string& Amount_Initial, const std::string& Amount_ToPay,
                               const std::string& Amount_WithoutTax, const std::string& Amount_Tax,
                               const std::string& Amount_Discount,
                               const std::string& Calculated_Amount) {
    // NewPOS 6 and generic POS messages list the lines in the register's own order already.
    const bool arranged =
        orderarrangement == "order" && DriverType != dtNewpos6 && DriverType != dtGenericPOS;
    // ArrangedOrder and orderarrangement_nextid live across changes until an order ends or is
    // canceled, so each main line keeps its place.
    if (arranged) {
        ArrangeOrder(ArrangedOrder, working, orderarrangement_nextid, UseHighLights);
        FOrderEngine->SetOrder(ArrangedOrder);
    } else if (orderarrangement == "pos" || orderarrangement == "order") {
        // The working lines are moved into the engine as they are.
        FOrderEngine->SetOrder(std::move(working));
    } else {
        // No skin has said how to list an order yet.
        return;
    }
    // The totals are stored only when a list was stored.
    FOrderEngine->OrderTotal_Initial = Amount_Initial;
    FOrderEngine->OrderTotal_ToPay = Amount_ToPay;
    FOrderEngine->OrderTotal_WithoutTax = Amount_WithoutTax;
    FOrderEngine->OrderTotal_Tax = Amount_Tax;
    FOrderEngine->OrderTotal_Discount = Amount_Discount;
    FOrderEngine->OrderTotal_Calculated = Calculated_Amount;
}

void TZQ_Container::DoOnOrderEnd(void* Sender) {
    PassOrderEvent([this, Sender] { HandleOrderEnd(Sender); });
}

void TZQ_Container::HandleOrderEnd(void* /*Sender*/) {
    // Taken first so LogStateChangeOn can compare.
    const TPELK_State before = GetState();
    ResetOrderTimeout();
    rli.lastinputtime = Clock().Now();
    if (before == plq_Blackout) {
        DebugLog("OrderEnd event while in Blackout state. IGNORED", vlMedium);
        return;
    }
    if (TextScroll1)
        SetRepaintTimerEnabled(true);
    StopScrollerAndSidebars();
    // With an end screen the order ends there for EndScreenTTL; otherwise it goes straight to the
    // slide show.
    if (EndScreenFound) {
        setState(plq_EndScreen);
        ttl_endscreen = EndScreenTTL;
    } else {
        setState(plq_SSV);
        EveryMinuteHandler();
    }
    // Arrangement numbering restarts at 1, and the previous version is emptied. The next order's
    // first change therefore finds no previous lines, and its lines are marked changed only when
    // new items are highlighted.
    orderarrangement_nextid = 1;
    ArrangedOrder.clear();
    FOrderEngine->SetOrder({});
    array_previousorder.clear();
    InvalidateParent();
    LogStateChangeOn("DoOnOrderEnd", before);
    NeedRepaint = true;
}

void TZQ_Container::DoOnOrderCanceled(void* Sender) {
    PassOrderEvent([this, Sender] { HandleOrderCanceled(Sender); });
}

// Unlike order end, this does not call ResetOrderTimeout, so a cancel raised by the timeout leaves
// its timer stopped. It always goes to the slide show.
void TZQ_Container::HandleOrderCanceled(void* /*Sender*/) {
    const TPELK_State before = GetState();
    rli.lastinputtime = Clock().Now();
    if (before == plq_Blackout) {
        DebugLog("OrderCanceled event while in Blackout state. IGNORED", vlMedium);
        return;
    }
    if (TextScroll1)
        SetRepaintTimerEnabled(true);
    StopScrollerAndSidebars();
    setState(plq_SSV);
    EveryMinuteHandler();
    // The lines and the previous version stay: the slide show does not draw them.
    orderarrangement_nextid = 1;
    ArrangedOrder.clear();
    InvalidateParent();
    LogStateChangeOn("DoOnOrderCanceled", before);
}

// Logs at level 3 only when the state differs, with both states as numbers.
void TZQ_Container::LogStateChangeOn(std::string_view handler, TPELK_State before) const {
    const TPELK_State after = GetState();
    if (after != before) {
        Log("State changed on " + std::string(handler) + " from " + std::to_string(before) +
                " to " + std::to_string(after),
            3);
    }
}

// Restarts the count and enables the timer.
void TZQ_Container::ResetOrderTimeout() {
    FOrderTimeoutSeconds = 0;
    SetTimerEnabled(*FOrderTimeoutTimer, true);
}

void TZQ_Container::t_ordertimeoutTimer() {
    // A change waiting for its module holds the order where it is.
    if (FOrderChangeWaiting)
        return;
    ++FOrderTimeoutSeconds;
    // With setting_ordertimeout at 60, the 60th counted tick ends the order.
    if (FOrderTimeoutSeconds < setting_ordertimeout)
        return;
    FOrderTimeoutTimer->stop();
    FOrderTimeoutSeconds = 0;
    // A setting of 0 or less stops the timer on the first tick and cancels nothing. The cancel
    // here runs at once, as no change is waiting.
    if (setting_ordertimeout > 0)
        DoOnOrderCanceled(this);
}

void TZQ_Container::DoOnTotalStart(void* /*Sender*/) {
    // Queued like the order changes, so the total shows or hides in the order the events came.
    PassOrderEvent([this] { FOrderEngine->total_doshow = true; });
}

void TZQ_Container::DoOnTotalStop(void* /*Sender*/) {
    PassOrderEvent([this] { FOrderEngine->total_doshow = false; });
}

void TZQ_Container::DoOnUnknownEvent(void* /*Sender*/, std::int32_t EventID) {
    // Even this log waits its turn while events are held.
    PassOrderEvent(
        [EventID] { V_LogFile("Errors_", "Unknown event received: " + std::to_string(EventID)); });
}

void TZQ_Container::DoOnSetOrderTotals(void* Sender, const nlohmann::ordered_json& aJson) {
    // The JSON is copied into the event, so a held event keeps its own totals.
    PassOrderEvent([this, Sender, aJson] { SetOrderTotals(Sender, aJson); });
}

// All six totals are overwritten; a member the message lacks blanks its total.
void TZQ_Container::SetOrderTotals(void* /*Sender*/, const nlohmann::ordered_json& aJson) {
    FOrderEngine->OrderTotal_Initial = MemberText(aJson, "Amount_Initial");
    FOrderEngine->OrderTotal_ToPay = MemberText(aJson, "Amount_ToPay");
    FOrderEngine->OrderTotal_WithoutTax = MemberText(aJson, "Amount_WithoutTax");
    FOrderEngine->OrderTotal_Tax = MemberText(aJson, "Amount_Tax");
    FOrderEngine->OrderTotal_Discount = MemberText(aJson, "Amount_Discount");
    FOrderEngine->OrderTotal_Calculated = MemberText(aJson, "Amount_Calculated");
}

void TZQ_Container::PrintTicket(void* /*Sender*/, const std::string& S) {
    // Queued like the order events.
    PassOrderEvent([this, S] { HandlePrintTicket(S); });
}

void TZQ_Container::DoOnSlideChange(void* /*Sender*/) {
    // Not queued: it only asks for a repaint.
    NeedRepaint = true;
}
