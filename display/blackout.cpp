/*
 * Keeps the skin's daily blackout window and paints it. SetStart and SetStop normalise the time
 * texts and switch the blackout off when either names no time; NowIsBlackOut tests the window
 * against the program's Clock, and DisplayAll fills the canvas. A skin load resets the fields,
 * then reads the BlackOut element, which enables first so that the setters can still disable.
 */
#include "blackout.h"

#include <stdexcept>

#include "clock.h"
#include "date_utils.h"
#include "display_engine.h"
#include "xml_helpers.h"

namespace {

// The texts that NormalizeHHNN is asked to return for a time it cannot read; the setters compare
// against them afterwards.
constexpr std::string_view UnusableStart = "9999";
constexpr std::string_view UnusableStop = "0000";

}  // namespace

void TBlackOut::SetStart(std::string_view AStart) {
    BlackOutStart = NormalizeHHNN(AStart, UnusableStart);
    if (BlackOutStart == UnusableStart)
        Enabled = false;
}

void TBlackOut::SetStop(std::string_view AStop) {
    BlackOutStop = NormalizeHHNN(AStop, UnusableStop);
    if (BlackOutStop == UnusableStop)
        Enabled = false;
}

bool TBlackOut::NowIsBlackOut() const {
    // The template choice writes the texts as they stand; the window test normalises them.
    return Enabled && BlackOutStart != BlackOutStop &&
           IsTimeInRange(BlackOutStart, BlackOutStop, Clock().Now());
}

void TBlackOut::DisplayAll() {
    if (!Enabled)
        return;
    if (DisplayEngine == nullptr)
        throw std::logic_error("No drawing engine to draw the blackout with");
    DisplayEngine->GD_FillColor(BOColor);
}

void ResetBlackOutForSkinLoad(TBlackOut& blackOut) {
    blackOut.BlackOutStart = "0000";
    blackOut.BlackOutStop = "0000";
    blackOut.BOColor = "0,0,0";
}

void ReadSkinBlackOut(const TXmlNode& blackOutNode, TBlackOut& blackOut) {
    // Set before the setters, because either of them may clear it again.
    blackOut.Enabled = true;
    blackOut.SetStart(GetAttributeValueFromNodeCaseUnsensitive(blackOutNode, "Start", ""));
    blackOut.SetStop(GetAttributeValueFromNodeCaseUnsensitive(blackOutNode, "Stop", ""));
    blackOut.BOColor = GetAttributeValueFromNodeCaseUnsensitive(blackOutNode, "Color", "");
}
