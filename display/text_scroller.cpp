/*
 * Scrolls one line of text leftward across a fixed rectangle of a display engine's canvas. A
 * QTimer owned by the scroller fires at the set interval and calls OnScrollTimer, which paints one
 * frame through DoPaint and DrawStep while the scroller is visible and active. StartScroll must
 * run before frames are useful: it measures the text and places it just past the right edge,
 * centred vertically. ReadSkinTextScroll builds a scroller from a skin XML node but does not start
 * it.
 */
#include "text_scroller.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "display_engine.h"
#include "gui_timer.h"
#include "log_file.h"
#include "rounding.h"
#include "text_utils.h"
#include "xml_helpers.h"

namespace {

// Positions move by amounts from the skin: they stop at the ends of the integer range.
std::int32_t ClampPosition(std::int64_t value) {
    // For example, a sum of 2147483648 becomes 2147483647 instead of wrapping to a negative value.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

TCanvasFont ReadFont(const TXmlNode& fontNode, TCanvasFont font) {
    font.Name = Attribute(fontNode, "Name");
    font.Size = GetAttributeInt(fontNode, "Size", TCanvasFont::DefaultSize);
    // Bold is set only when the attribute is exactly 1; any other value, or no attribute, clears
    // it.
    if (GetAttributeInt(fontNode, "Bold", 0) == 1) {
        font.Style.Include(fsBold);
    } else {
        font.Style.Exclude(fsBold);
    }
    const std::string color = Attribute(fontNode, "Color");
    // With no Color attribute, the colour of the font passed in is kept. Name and Size are always
    // overwritten, falling back to an empty name and the default size.
    if (!color.empty())
        font.Color = StrToColorRGB(color);
    return font;
}

}  // namespace

TVORQTextScroller::TVORQTextScroller() : timer(std::make_unique<QTimer>()) {
    timer->setInterval(finterval);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] { OnScrollTimer(); });
}

TVORQTextScroller::TVORQTextScroller(std::int32_t _top, std::int32_t _left, std::int32_t _width,
                                     std::int32_t _height, std::int32_t _speed, std::int32_t _step,
                                     std::string_view _text)
    : TVORQTextScroller() {
    fTop = _top;
    fLeft = _left;
    fWidth = _width;
    fHeight = _height;
    fspeed = _speed;
    fstep = _step;
    fmesaj = _text;
}

TVORQTextScroller::~TVORQTextScroller() = default;

void TVORQTextScroller::SetInterval(std::int32_t value) {
    finterval = value;
    timer->setInterval(value);
    // Re-applying the active flag keeps a running timer running at the new interval and leaves an
    // inactive one stopped.
    SetTimerEnabled(*timer, fisactive);
}

void TVORQTextScroller::SetActive(bool value) {
    fisactive = value;
    SetTimerEnabled(*timer, value);
    fIsPlaying = value;
}

void TVORQTextScroller::SetFont(const TCanvasFont& value) {
    fFont = value;
    if (fDisplayEngine != nullptr && fDisplayEngine->Canvas != nullptr)
        fDisplayEngine->Canvas->SetFont(fFont);
}

void TVORQTextScroller::StartScroll() {
    TDisplayCanvas measure;
    measure.SetFont(fFont);
    const TSize extent = measure.TextExtent(fmesaj);
    fmaxwidth = extent.Width;
    ftextheight = extent.Height;
    // The text starts one pixel past the right edge of the strip, so it is hidden at first. A
    // width of 200 gives fx = 201.
    fx = ClampPosition(static_cast<std::int64_t>(fWidth) + 1);
    // Height 30 and text height 17 give 6.5, which rounds half-to-even to 6.
    fy = ClampPosition(static_cast<std::int64_t>(
        RoundHalfEven((static_cast<double>(fHeight) - ftextheight) / 2.0)));
    SetActive(true);
}

void TVORQTextScroller::ScrollText(std::string_view _message, std::int32_t _interval,
                                   std::int32_t _step) {
    fmesaj = _message;
    SetInterval(_interval);
    fstep = _step;
    StartScroll();
}

void TVORQTextScroller::StopScroll() {
    SetActive(false);
}

void TVORQTextScroller::DoPaint() {
    if (!fVisible)
        return;
    try {
        DrawStep();
    } catch (const std::exception& e) {
        // The error is logged rather than rethrown, so the timer keeps firing. A missing canvas
        // writes one log line on every tick.
        V_LogFile("Errors_", std::string("Text scroller step failed: ") + e.what());
    }
}

void TVORQTextScroller::DrawStep() {
    const int width = std::max(fWidth, 0);
    const int height = std::max(fHeight, 0);
    // Negative sizes become 0, and the strip is resized only when its size changes.
    if (fStrip.Width() != width || fStrip.Height() != height)
        fStrip.SetSize(width, height);
    fStrip.SetFont(fFont);
    fStrip.FillRect(fStrip.ClientRect(), fbgcolor);
    // The text has left the strip once its right end is below column 1. With fmaxwidth 120 and fx
    // -120, the sum is 0, so it wraps. A wrapping frame draws only the background.
    if (static_cast<std::int64_t>(fx) + fmaxwidth < 1) {
        fx = ClampPosition(static_cast<std::int64_t>(fStrip.Width()) + 1);
    } else {
        fStrip.TextOut(fx, fy, fmesaj);
        fx = ClampPosition(static_cast<std::int64_t>(fx) - fstep);
    }
    // fx has already moved by this point, so the text keeps advancing even when there is no
    // canvas.
    if (fDisplayEngine == nullptr || fDisplayEngine->Canvas == nullptr)
        throw std::logic_error("No canvas to draw the text scroller on");
    fDisplayEngine->Canvas->Draw(fLeft, fTop, fStrip);
}

void TVORQTextScroller::OnScrollTimer() {
    if (fVisible && fisactive)
        DoPaint();
}

std::unique_ptr<TVORQTextScroller> ReadSkinTextScroll(const TXmlNode& textScrollNode,
                                                      TDisplayEngine* displayEngine) {
    auto scroller = std::make_unique<TVORQTextScroller>();
    scroller->SetDisplayEngine(displayEngine);
    scroller->SetVisible(true);
    scroller->SetTop(GetAttributeInt(textScrollNode, "Top", -1));
    scroller->SetLeft(GetAttributeInt(textScrollNode, "Left", -1));
    scroller->SetWidth(GetAttributeInt(textScrollNode, "Width", -1));
    scroller->SetHeight(GetAttributeInt(textScrollNode, "Height", -1));
    scroller->SetSpeed(GetAttributeInt(textScrollNode, "Speed", 10));
    scroller->SetStep(GetAttributeInt(textScrollNode, "Step", TVORQTextScroller::DefaultStep));
    scroller->SetTextMessage(Attribute(textScrollNode, "Text"));
    const std::string bgColor = Attribute(textScrollNode, "BgColor");
    if (!bgColor.empty())
        scroller->SetBgColor(StrToColorRGB(bgColor));
    // Font reading starts from the scroller's current font, so style bits other than bold are
    // carried over.
    if (const TXmlNode fontNode = FindChildNode(textScrollNode, "Font"))
        scroller->SetFont(ReadFont(fontNode, scroller->Font()));
    return scroller;
}
