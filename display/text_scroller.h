#pragma once

// The one-line marquee a skin may place on the order screen: a text moving from right to left
// inside a rectangle, one step per paint, drawn onto the drawing engine's canvas. A GUI-thread
// object.
//
// The display never starts it: the text stays unmeasured (no width, at the top of the
// rectangle), the own timer stays off, and each render of the order screen paints one step.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display_canvas.h"
#include "xml_document.h"

class QTimer;
class TDisplayEngine;

class TVORQTextScroller {
  public:
    static constexpr std::int32_t DefaultStep = 2;
    static constexpr TColor DefaultTextColor = 0x0000FF;

    TVORQTextScroller();
    TVORQTextScroller(std::int32_t _top, std::int32_t _left, std::int32_t _width,
                      std::int32_t _height, std::int32_t _speed, std::int32_t _step,
                      std::string_view _text);
    ~TVORQTextScroller();
    TVORQTextScroller(const TVORQTextScroller&) = delete;
    TVORQTextScroller& operator=(const TVORQTextScroller&) = delete;

    TColor BgColor() const { return fbgcolor; }
    void SetBgColor(TColor value) { fbgcolor = value; }
    // Given to the pen only: the text is drawn in the font's colour.
    TColor TextColor() const { return ftextcolor; }
    void SetTextColor(TColor value) { ftextcolor = value; }
    const std::string& TextMessage() const { return fmesaj; }
    void SetTextMessage(std::string_view value) { fmesaj = value; }
    // Milliseconds between the own timer's steps; also the timer's interval.
    std::int32_t Interval() const { return finterval; }
    void SetInterval(std::int32_t value);
    // Pixels moved per step.
    std::int32_t Step() const { return fstep; }
    void SetStep(std::int32_t value) { fstep = value; }
    // The speed the skin gave; the screen controller's repaint timer runs at it.
    std::int32_t Speed() const { return fspeed; }
    void SetSpeed(std::int32_t value) { fspeed = value; }
    // The own timer runs while active (and its interval is above 0).
    bool Active() const { return fisactive; }
    void SetActive(bool value);
    // Width of the text in pixels, measured when scrolling starts.
    std::int32_t MessageWidth() const { return fmaxwidth; }
    const TCanvasFont& Font() const { return fFont; }
    // Copies the font, and puts it on the drawing engine's canvas when there is one.
    void SetFont(const TCanvasFont& value);
    bool IsPlaying() const { return fIsPlaying; }
    // The shared drawing engine; not owned.
    TDisplayEngine* DisplayEngine() const { return fDisplayEngine; }
    void SetDisplayEngine(TDisplayEngine* value) { fDisplayEngine = value; }
    // The rectangle on the canvas, in pixels.
    std::int32_t Top() const { return fTop; }
    void SetTop(std::int32_t value) { fTop = value; }
    std::int32_t Left() const { return fLeft; }
    void SetLeft(std::int32_t value) { fLeft = value; }
    std::int32_t Width() const { return fWidth; }
    void SetWidth(std::int32_t value) { fWidth = value; }
    std::int32_t Height() const { return fHeight; }
    void SetHeight(std::int32_t value) { fHeight = value; }
    // The scroller draws at all.
    bool Visible() const { return fVisible; }
    void SetVisible(bool value) { fVisible = value; }

    // Measures the text with the font, places it just right of the rectangle, vertically
    // centred (halves to even), and activates the scroller.
    void StartScroll();
    void ScrollText(std::string_view _message, std::int32_t _interval, std::int32_t _step);
    void StopScroll();

    // One step while visible: the rectangle in the background colour and the text at its
    // position, which then moves Step pixels left; once the measured text has left the
    // rectangle on the left it restarts just right of it, drawing nothing in that step. A
    // rectangle without pixels (a side of 0 or less) shows nothing. Failures are logged under
    // "Errors_".
    void DoPaint();
    // The own timer's event: one step while visible and active.
    void OnScrollTimer();
    const QTimer& Timer() const { return *timer; }

  private:
    TColor fbgcolor = clBlack;
    TColor ftextcolor = DefaultTextColor;
    std::string fmesaj = "VORQ Text Scroller";
    std::int32_t finterval = 0;
    std::int32_t fstep = DefaultStep;
    std::int32_t fspeed = 0;
    bool fisactive = false;
    std::int32_t fmaxwidth = 0;
    std::int32_t ftextheight = 0;
    std::int32_t fx = 0;
    std::int32_t fy = 0;
    TCanvasFont fFont;
    bool fIsPlaying = false;
    TDisplayEngine* fDisplayEngine = nullptr;
    std::int32_t fTop = 0;
    std::int32_t fLeft = 0;
    std::int32_t fWidth = 0;
    std::int32_t fHeight = 0;
    bool fVisible = false;
    // Read from no skin and drawn by nothing; kept as the scroller's state.
    TColor fbordercolor = clBlack;
    // The step's picture of the rectangle, kept from step to step: a fresh one at every step
    // (a full-width strip is hundreds of kilobytes) would fault in new pages at every render.
    // Made anew only when the rectangle's size changes; every step fills it whole.
    TDisplayCanvas fStrip;
    std::unique_ptr<QTimer> timer;

    void DrawStep();
};

// The skin's TextScroll element (a child of the order screen's Objects): a new visible scroller
// on the drawing engine with the element's rectangle (-1 for each side missing or not a
// number), Speed (10), Step (2), Text (empty), BgColor (black) and Font child (Name, Size 8,
// bold exactly for Bold 1, Color; the default font without one).
std::unique_ptr<TVORQTextScroller> ReadSkinTextScroll(const TXmlNode& textScrollNode,
                                                      TDisplayEngine* displayEngine);
