/*
 * Keeps the order as delivered and its processed copy, and draws the screen definitions of the
 * screen states. Each drawing applies the definition's font, fills the tray background, then
 * dispatches every element child by name to an image, label, timer, order list, total or tray
 * drawing. Timer elements queue state requests in FStateChangeTimers, whose callback calls
 * ExternalSetState when the time comes. A second-based countdown measures how long the order has
 * had no lines. Static helpers wrap the catalogue lookups so callers get a default text when no
 * translation exists.
 */
#include "order_engine.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <utility>

#include "image_helpers.h"
#include "item_translation.h"
#include "log_file.h"
#include "order_list_layout.h"
#include "order_visibility.h"
#include "text_case.h"
#include "text_utils.h"
#include "tray_control.h"
#include "xml_helpers.h"

namespace {

// Attribute names are matched ignoring case, and a missing attribute reads as empty.
std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// The total elements other than Total, each with the amount it shows.
struct TTotalElement {
    std::string_view Name;
    // A pointer to member, so the table names engine fields without an instance;
    // DrawDefinitionChild reads it as this->*Amount.
    std::string TOrderEngine::*Amount;
};

// Total is not listed because its amount depends on its Type attribute.
constexpr TTotalElement TotalElements[] = {
    {"TotalWithoutTax", &TOrderEngine::OrderTotal_WithoutTax},
    {"Tax", &TOrderEngine::OrderTotal_Tax},
    {"Discount", &TOrderEngine::OrderTotal_Discount},
    {"TotalCalculated", &TOrderEngine::OrderTotal_Calculated},
};

}  // namespace

TOrderEngine::TOrderEngine()
    : FStateChangeTimers([this](TPELK_State state, std::uint64_t stateChange) {
          // A copy: the screen controller may free this engine during the call.
          const TExternalChangeState request = ExternalSetState;
          // ExternalSetState may have been cleared after the timer started; an empty function
          // skips the request.
          if (request)
              request(state, stateChange);
      }) {}

// FStateChangeTimers is declared last, so it is destroyed first, and the unique_ptrs in
// SidebarObjects free the side bars.
TOrderEngine::~TOrderEngine() = default;

void TOrderEngine::SetOrder(std::vector<TPelkItem> lines) {
    FOrder = std::move(lines);
    DeriveProcessedOrder();
}

void TOrderEngine::Setitemshiddingpolicy(std::int32_t policy) {
    Fitemshiddingpolicy = policy;
    DeriveProcessedOrder();
}

void TOrderEngine::DeriveProcessedOrder() {
    // The passes always start from a fresh copy of FOrder, so changing the policy twice never
    // applies them to an already processed list.
    FProcessedOrder = FOrder;
    ApplyVisibilityPasses(FProcessedOrder, Fitemshiddingpolicy);
}

void TOrderEngine::SetScreensDefinitions(TScreensDefinitions definitions) {
    // Cancelling first means no request queued by an old skin's Timer can fire after the new
    // definitions are in place.
    FStateChangeTimers.CancelAll();
    FScreensDefinitions = std::move(definitions);
}

void TOrderEngine::SetEmptyOrderTimeout(std::int32_t seconds) {
    FEOTimeout = seconds;
    FEOTimeoutRemaining = seconds;
}

void TOrderEngine::DecreaseEOTimeout() {
    // With a timeout of 3 and no lines, three calls take the remaining count to 2, 1, then 0, and
    // OrderTimeOut is true after the third. The lower bound stops the signed decrement from
    // overflowing during a long idle.
    if (!FOrder.empty()) {
        FEOTimeoutRemaining = FEOTimeout;
    } else if (FEOTimeoutRemaining > std::numeric_limits<std::int32_t>::min()) {
        --FEOTimeoutRemaining;
    }
}

bool TOrderEngine::OrderTimeOut() const {
    // A timeout below 1 disables the check even though its remaining count starts at 0 or below.
    return FEOTimeout >= 1 && FEOTimeoutRemaining <= 0;
}

void TOrderEngine::DisplayScreen(TPELK_State state) {
    // The array has one slot per state from 0 to plq_Unknown; any other state draws nothing.
    if (state < 0 || static_cast<std::size_t>(state) >= FScreensDefinitions.size())
        return;
    const TXmlNode definition = FScreensDefinitions[state];
    if (!definition)
        return;
    TDisplayEngine& drawing = RequireTextDisplayEngine();
    // The font is set before any child draws, so every label and total of this screen starts from
    // it.
    drawing.GD_GetFontDescFromFontNode(definition, DefaultOrderFontDesc);
    // The tray's background goes under everything the definition draws.
    if (const TXmlNode tray = FindChildNode(definition, "Tray"))
        drawing.GD_FillColor(Attribute(tray, "BgrColor"));
    // Children draw in document order, so later elements paint over earlier ones.
    for (const TXmlNode child : GetElementChildNodes(definition)) {
        if (child.NodeType() == TXmlNodeType::Element)
            DrawDefinitionChild(definition, child);
    }
}

void TOrderEngine::Display_InOrder() {
    DisplayScreen(plq_Order);
    // Side bars draw after the order screen and so lie on top of it.
    for (const std::unique_ptr<TSlideImages>& sidebar : SidebarObjects)
        sidebar->DrawCurrentSlide();
}

void TOrderEngine::DrawDefinitionChild(const TXmlNode& definition, const TXmlNode& child) {
    TDisplayEngine& drawing = RequireTextDisplayEngine();
    const std::string name = child.NodeName();
    // Names are compared through SameText, and names matching no branch and no TotalElements entry
    // are ignored.
    if (SameText(name, "Image")) {
        drawing.GD_ShowImage(child, "", iamStretchToFit);
    } else if (SameText(name, "Label")) {
        drawing.GD_ShowLabelFromNode(child, DefaultOrderFontDesc);
    } else if (SameText(name, "Timer")) {
        StartTimer(child);
    } else if (SameText(name, "OrderList")) {
        DrawOrderList(*this, definition, child);
    } else if (SameText(name, "Total")) {
        // Type 2 shows the amount to pay; every other type the initial amount.
        DrawTotal(child,
                  GetAttributeInt(child, "Type", 1) == 2 ? OrderTotal_ToPay : OrderTotal_Initial);
    } else if (SameText(name, "Tray")) {
        DrawTray(child);
    } else {
        // The first table entry with the name draws its amount; the loop stops there.
        for (const TTotalElement& total : TotalElements) {
            if (SameText(name, total.Name)) {
                DrawTotal(child, this->*total.Amount);
                break;
            }
        }
    }
}

void TOrderEngine::DrawTotal(const TXmlNode& total, const std::string& text) {
    TDisplayEngine& drawing = RequireTextDisplayEngine();
    // An OnTender total is skipped entirely outside the tender phase. Its images draw before the
    // label, so the text lies on top.
    if (GetAttributeInt(total, "OnTender", 0) == 1) {
        if (!total_doshow)
            return;
        for (const TXmlNode child : GetElementChildNodes(total)) {
            if (child.NodeType() == TXmlNodeType::Element && SameText(child.NodeName(), "Image"))
                drawing.GD_ShowImage(child, "", iamStretchToFit);
        }
    }
    // The amount is written into the skin document node itself, because the label drawing takes
    // its text from the node.
    SetAttributeValue(total, "Text", text);
    drawing.GD_ShowLabelFromNode(total, DefaultOrderFontDesc);
}

void TOrderEngine::StartTimer(const TXmlNode& timer) {
    // A Timer element starts nothing while either callback is missing.
    if (!ExternalSetState || !GetStateChangeNumber)
        return;
    // TTL defaults to 3 seconds.
    const std::int32_t timeToLive = GetAttributeInt(timer, "TTL", 3);
    // Only the low byte counts: NextState 258 becomes 2, and a byte above plq_Unknown is logged
    // and dropped.
    const std::int32_t nextState = GetAttributeInt(timer, "NextState", plq_Unknown) & 0xFF;
    if (nextState > plq_Unknown) {
        V_LogFile("Errors_",
                  "Timer ignored: NextState " + std::to_string(nextState) + " is no screen state");
        return;
    }
    const std::chrono::seconds wait(timeToLive);
    // Start refuses once MaxPending requests wait; the element's request is then only logged.
    if (!FStateChangeTimers.Start(static_cast<TPELK_State>(nextState), wait,
                                  GetStateChangeNumber())) {
        V_LogFile("Errors_", "Timer ignored: " + std::to_string(TStateChangeTimers::MaxPending) +
                                 " state requests are already waiting");
    }
}

void TOrderEngine::DrawTray(const TXmlNode& tray) {
    // Without a tray control nothing more is drawn; the BgrColor fill has already been done in
    // DisplayScreen.
    if (ImageDisplayEngine == nullptr)
        return;
    const std::string background = Attribute(tray, "BgrColor");
    // An empty colour leaves the tray's current colour, which therefore carries over from the last
    // skin that set one.
    if (!background.empty())
        ImageDisplayEngine->SetBackgroundColor(ColorFromRGBText(background));
    const std::string plateBackground = Attribute(tray, "BgrImageColor");
    if (!plateBackground.empty())
        ImageDisplayEngine->SetBackgroundPlateColor(ColorFromRGBText(plateBackground));
    // The tray draws on the text engine's canvas, and a missing text engine throws here before
    // RenderOrder runs.
    ImageDisplayEngine->ExternalCanvas2Draw = RequireTextDisplayEngine().Canvas;
    // The tray gets the processed lines, the same ones the order list shows.
    ImageDisplayEngine->RenderOrder(this, FProcessedOrder, "");
}

TDisplayEngine& TOrderEngine::RequireTextDisplayEngine() const {
    // The exception reaches the callers of DisplayScreen, which must handle it.
    if (TextDisplayEngine == nullptr)
        throw std::logic_error("The order engine has no drawing engine");
    return *TextDisplayEngine;
}

std::string TOrderEngine::GetTranslationByLangandID(std::int32_t id, std::string_view lang,
                                                    std::string_view defaultText) {
    // -1 is the ID a catalogue Item without ID gets, and it is answered without a lookup.
    if (id == -1)
        return std::string(defaultText);
    // A language of only blanks becomes "Def", while any other language is passed on untrimmed, so
    // " EN" keeps its leading blank.
    const std::string_view language = Trim(lang).empty() ? std::string_view("Def") : lang;
    std::string translation;
    if (getitemtranslation(id, language, translation))
        return translation;
    return std::string(defaultText);
}

std::string TOrderEngine::GetTranslationGrillbytexyByLangandID(std::string_view grillText,
                                                               std::string_view lang,
                                                               std::string_view defaultText) {
    std::string translation;
    // A blank language gives the default here, not the Def text as for items. A non-blank one
    // still falls back to Def inside getgrillbytexttranslation.
    if (!Trim(lang).empty() && getgrillbytexttranslation(grillText, lang, translation))
        return translation;
    return std::string(defaultText);
}

std::string TOrderEngine::GetTranslationModifierByLangandIDandQTY(std::int32_t id, std::int32_t qty,
                                                                  std::string_view lang,
                                                                  std::string_view defaultText) {
    std::string translation;
    // No blank check: a blank language matches no text, so the lookup gives the entry's Def text
    // when it has one.
    if (getmodifiertranslation(id, qty, lang, translation))
        return translation;
    return std::string(defaultText);
}
