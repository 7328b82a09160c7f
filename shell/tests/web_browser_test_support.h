#pragma once

// Real Chromium panes in the tests: pages written into the test's folder, and waits for their
// loads to end.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "event_pump.h"

namespace browser_test {

// The first page of a test program starts Chromium, which can take seconds on a loaded machine.
inline constexpr std::chrono::milliseconds LoadLimit{30000};

// A page that fills its view with one colour and shows the text.
inline std::string ColourPage(std::string_view colour, std::string_view text = "") {
    return "<html><body style=\"margin:0;background:" + std::string(colour) + "\">" +
           std::string(text) + "</body></html>";
}

// Counts the ends of a pane's loads (loaded, failed or stopped). Made after the browser object,
// so its count rises after the object has handled the same end.
class TLoadEnds {
  public:
    explicit TLoadEnds(QWebEngineView* view) {
        QObject::connect(view->page(), &QWebEnginePage::loadingChanged, &FContext,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                 ++FCount;
                         });
    }
    int Count() const { return FCount; }
    // Pumps events until count ends have been seen in all.
    bool WaitFor(int count) {
        return pelk_test::PumpUntil([&] { return FCount >= count; }, LoadLimit);
    }
    // Runs start and waits for the one load end it brings.
    template <typename Start>
    bool WaitForOne(Start start) {
        const int before = FCount;
        start();
        return WaitFor(before + 1);
    }

  private:
    QObject FContext;
    int FCount = 0;
};

// The text of the page's body, read through its DOM; empty when no answer came in time.
inline std::string BodyText(QWebEngineView& view) {
    // A late answer must find its place still there.
    const auto answer = std::make_shared<std::optional<std::string>>();
    view.page()->runJavaScript(
        QStringLiteral("document.body.textContent"),
        [answer](const QVariant& result) { *answer = result.toString().toStdString(); });
    pelk_test::PumpUntil([&] { return answer->has_value(); }, LoadLimit);
    return answer->value_or("");
}

// Waits until the widget, grabbed, shows the colour at the point (a shown page is drawn a little
// after its load ends); whether it did.
inline bool WaitForColourAt(QWidget& widget, QPoint point, QColor colour) {
    return pelk_test::PumpUntil([&] { return widget.grab().toImage().pixelColor(point) == colour; },
                                std::chrono::milliseconds(10000));
}

}  // namespace browser_test
