#pragma once

// A browser object: one Chromium pane placed over the display window, made from a WebBrowser
// element of the skin. It keeps the pane's area, the kinds of page ("contents") it accepts and
// the page it was asked to show, and decides at the end of each page load whether the pane
// shows: only in the order state. The screen controller owns the objects, in skin order.
//
// Threads: GUI thread only. The load events arrive there; other threads reach an object through
// RunOnGuiThread, with the lookup and the use in one call.
//
// Without a window (no QApplication) an object has no pane: navigation loads nothing.

#include <QUrl>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug_class.h"
#include "pelk_types.h"
#include "web_browser_settings.h"
#include "xml_communication_order.h"

class QWebEngineLoadingInfo;
class QWebEngineView;
class QWidget;

// The URL an address loads: a text starting with "http:", "https:", "file:" or "about:" (any
// case) is that URL; any other text is a local path ("\" taken as "/", relative to the program
// folder, matched as Windows would) made a file URL, the part after its first "?" kept as the
// URL's query as written.
QUrl BrowserAddressUrl(std::string_view address);

// The window's native handle in decimal, as the creation line logs it; "0" without a window.
std::string WindowHandleText(QWidget* window);

class TZUVWebBrowserObject final : public TExternalPageBrowser {
  public:
    static constexpr std::int32_t InitialOutOfScreenTop = 599;
    static constexpr std::int32_t InitialOutOfScreenLeft = 799;

    // Makes the pane, hidden, as a child of AParentComponent (not owned; it outlives the object)
    // placed in the window of handle AParentHandle; without a parent there is no pane.
    TZUVWebBrowserObject(QWidget* AParentComponent, std::string AParentHandle);
    // Frees the pane (which leaves its parent's children), then the contents.
    ~TZUVWebBrowserObject();
    TZUVWebBrowserObject(const TZUVWebBrowserObject&) = delete;
    TZUVWebBrowserObject& operator=(const TZUVWebBrowserObject&) = delete;

    // The address to show; writing it navigates.
    const std::string& ExternalUrlReceived() const { return fExternalUrlReceived; }
    void SetExternalUrlReceived(const std::string& value) override;

    // The configured area. Each writer also sets the matching bounds of the next navigation.
    std::int32_t Top() const { return fTop; }
    void SetTop(std::int32_t value);
    std::int32_t Left() const { return fLeft; }
    void SetLeft(std::int32_t value);
    std::int32_t Width() const { return fWidth; }
    void SetWidth(std::int32_t value);
    std::int32_t Height() const { return fHeight; }
    void SetHeight(std::int32_t value);
    // The display window's height and width, as the skin loader sets them; nothing reads them.
    std::int32_t OutOfScreenTop() const { return fOutOfScreenTop; }
    void SetOutOfScreenTop(std::int32_t value) { fOutOfScreenTop = value; }
    std::int32_t OutOfScreenLeft() const { return fOutOfScreenLeft; }
    void SetOutOfScreenLeft(std::int32_t value) { fOutOfScreenLeft = value; }

    // The screen controller's current state, asked at every load end.
    const TGetOrderStatusFunc& ExternalGetOrderStatusFunc() const {
        return fExternalGetOrderStatusFunc;
    }
    void SetExternalGetOrderStatusFunc(TGetOrderStatusFunc value) {
        fExternalGetOrderStatusFunc = std::move(value);
    }
    // Not owned; without one the lines go under "WebBrowser".
    TDebugClass* MyDebugClass() const { return MyDebug; }
    void SetMyDebugClass(TDebugClass* value) { MyDebug = value; }

    // The pane shows (and so does its window).
    bool Showing() const;
    // The pane; null without a window or after a failed creation.
    QWebEngineView* WebBrowser() const { return fWebBrowser.get(); }
    const std::vector<TWebBrowserContent>& AllowedContent() const { return FAllowedContent; }

    void AddContent(const std::string& aContent, bool aHide);
    // Some content's value equals aContent, without regard to case.
    bool IsContentAllowed(std::string_view aContent) const;
    // The HideOnOrder of the first content whose value equals aContent without regard to case;
    // true when none does.
    bool HideOnOrder(std::string_view aContent) const;
    // An empty address hides the pane (page type wp_unknown) and leaves its page loaded.
    // Otherwise the pane takes the next navigation's bounds (then the configured area again)
    // and loads the address, or reloads it bypassing the cache when it shows it already. The
    // pane is shown only at the load end.
    void NavigateToUrl() override;
    // Hides the pane and sets the next navigation's bounds to the configured area.
    void TurnToInvisible();

  private:
    void Log(std::string_view text, int level) const;
    void CreateWebBrowser();
    void ConnectEvents();
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnLoadEnd();
    void OnLoadError(int errorCode, const QUrl& url);
    void OnRenderProcessEnded(int status, int exitCode);
    void LoadAddress();

    std::unique_ptr<QWebEngineView> fWebBrowser;
    QWidget* const fWebBrowserParent;
    const std::string fWebBrowserParentHandle;
    std::string fExternalUrlReceived;
    std::int32_t fTop = 0;
    std::int32_t fLeft = 0;
    std::int32_t fOutOfScreenTop = InitialOutOfScreenTop;
    std::int32_t fOutOfScreenLeft = InitialOutOfScreenLeft;
    std::int32_t fWidth = 0;
    std::int32_t fHeight = 0;
    TGetOrderStatusFunc fExternalGetOrderStatusFunc;
    TDebugClass* MyDebug = nullptr;
    std::vector<TWebBrowserContent> FAllowedContent;

  public:
    // The page shown or asked for.
    TPageType PageType = wp_unknown;
    // Bounds of the next navigation only.
    std::int32_t TempTop = 0;
    std::int32_t TempLeft = 0;
    std::int32_t TempWidth = 0;
    std::int32_t TempHeight = 0;
    // Show the pane at the load end even for a predictive page.
    bool keepShowing = false;
    std::string ID;
    // The name of the side bar this pane covers; empty for none.
    std::string OverlaySidebar;
};
