#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display_engine.h"
#include "pelk_types.h"
#include "sidebar_images.h"
#include "state_change_timers.h"
#include "xml_document.h"

class TDisplay2007;

// The screen definition of each screen state, indexed by TPELK_State; null: nothing to draw.
using TScreensDefinitions = std::array<TXmlNode, plq_Unknown + 1>;

// The screen controller's state-change number, which changes with every actual state change.
using TGetStateChangeNumber = std::function<std::uint64_t()>;

// The current order and the screens of its life: the car-detected, welcome, order and end
// screens, each a screen definition of the skin whose children say what to draw. Lives on the
// GUI thread with everything that reads and writes it, so it takes no lock.
//
// The order is kept as the POS delivered it; whenever it or the hiding policy changes, the
// lines as shown (the visibility passes applied once) are derived from it. Every reader of
// what the screen shows (the order list, the tray, the ticket, the command channel) reads
// ProcessedOrder.
class TOrderEngine {
  public:
    TOrderEngine();
    // Cancels the pending Timer requests and frees the side bars.
    ~TOrderEngine();
    TOrderEngine(const TOrderEngine&) = delete;
    TOrderEngine& operator=(const TOrderEngine&) = delete;

    // The drawing engine everything is drawn through; not owned.
    TDisplayEngine* TextDisplayEngine = nullptr;
    // The tray control that a Tray element draws; not owned. While it is null a Tray element
    // only fills the canvas with its BgrColor.
    TDisplay2007* ImageDisplayEngine = nullptr;

    // The order font, base of every label, total and order line. Every drawing of a screen
    // definition applies the definition's Font and Point to it and the order list writes its
    // shrunk size into it, so it carries over from one drawing to the next.
    TFontDesc DefaultOrderFontDesc;
    // Fonts of highlighted order lines (Flags 1, 2 and 4).
    TFontDesc HighlightA;
    TFontDesc HighlightB;
    TFontDesc HighlightC;

    // The POS is in its tender phase: totals with OnTender 1 are shown.
    bool total_doshow = false;
    // Source of the last order change; NewPOS 6 orders show modifier texts on their grills.
    TDriverType currentdrivertype = dtNewpos3;

    // The six amount texts of the order, formatted by the POS side.
    std::string OrderTotal_Initial;
    std::string OrderTotal_ToPay;
    std::string OrderTotal_WithoutTax;
    std::string OrderTotal_Tax;
    std::string OrderTotal_Discount;
    std::string OrderTotal_Calculated;

    // The side bars, in the order of the skin's SideBar elements; freed with the engine.
    TSidebarList SidebarObjects;

    // How a Timer element asks the screen controller for a state, with the state-change number
    // read from GetStateChangeNumber when the timer started. Timer elements start nothing
    // unless both are set. ExternalSetState is read when the time has come.
    TExternalChangeState ExternalSetState;
    TGetStateChangeNumber GetStateChangeNumber;

    const std::vector<TPelkItem>& Order() const { return FOrder; }
    const std::vector<TPelkItem>& ProcessedOrder() const { return FProcessedOrder; }
    void SetOrder(std::vector<TPelkItem> lines);

    // 1 hides the grills and side items of a hidden main line, 2 moves them up a level, any
    // other value leaves them.
    std::int32_t itemshiddingpolicy() const { return Fitemshiddingpolicy; }
    void Setitemshiddingpolicy(std::int32_t policy);

    const TScreensDefinitions& ScreensDefinitions() const { return FScreensDefinitions; }
    // A new skin's definitions: pending Timer requests of the old ones are cancelled.
    void SetScreensDefinitions(TScreensDefinitions definitions);

    // Seconds without order lines after which the order times out; 0 or less: never.
    std::int32_t EmptyOrderTimeout() const { return FEOTimeout; }
    // Also restarts the countdown.
    void SetEmptyOrderTimeout(std::int32_t seconds);
    // One second of the countdown; an order with lines restarts it.
    void DecreaseEOTimeout();
    bool OrderTimeOut() const;

    // Draws the screen definition of the state, when it has one. The drawing primitives log
    // their own failures; anything else (no drawing engine or canvas) throws to the caller.
    void DisplayScreen(TPELK_State state);
    // The order screen, then the current image of every side bar.
    void Display_InOrder();

    // Timer requests waiting for their time.
    std::size_t PendingStateRequests() const { return FStateChangeTimers.Pending(); }

    // The default for the id -1; otherwise the item's text in the language (a blank language
    // is "Def") when the catalogue has one, else the default.
    static std::string GetTranslationByLangandID(std::int32_t id, std::string_view lang,
                                                 std::string_view defaultText);
    // The default for a blank language; otherwise the grill text's translation when the
    // catalogue has one, else the default.
    static std::string GetTranslationGrillbytexyByLangandID(std::string_view grillText,
                                                            std::string_view lang,
                                                            std::string_view defaultText);
    // The modifier's text for the quantity in the language when the catalogue has one, else
    // the default.
    static std::string GetTranslationModifierByLangandIDandQTY(std::int32_t id, std::int32_t qty,
                                                               std::string_view lang,
                                                               std::string_view defaultText);

  private:
    TDisplayEngine& RequireTextDisplayEngine() const;
    void DeriveProcessedOrder();
    void DrawDefinitionChild(const TXmlNode& definition, const TXmlNode& child);
    // Sets the total's Text in the skin document and draws it as a label; a total with
    // OnTender 1 only in the tender phase, over its own images.
    void DrawTotal(const TXmlNode& total, const std::string& text);
    // Hands the tray its colours, the canvas and the order, and has it draw.
    void DrawTray(const TXmlNode& tray);
    void StartTimer(const TXmlNode& timer);

    std::int32_t FEOTimeout = 0;
    std::int32_t FEOTimeoutRemaining = 0;
    std::int32_t Fitemshiddingpolicy = 0;
    std::vector<TPelkItem> FOrder;
    std::vector<TPelkItem> FProcessedOrder;
    TScreensDefinitions FScreensDefinitions;
    TStateChangeTimers FStateChangeTimers;
};
