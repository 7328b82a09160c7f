// The screen controller's browser objects: the lookup by page kind, what the screen states and
// the order changes do to them, and the side bars they cover. Everything runs on the GUI thread.

#include <algorithm>
#include <stdexcept>

#include "log_file.h"
#include "order_engine.h"
#include "screen_controller.h"
#include "sidebar_images.h"
#include "text_case.h"
#include "web_browser_object.h"

std::string TZQ_Container::GetWebBrowserContentFromPageType(TPageType aPageType) {
    // Page types without their own content (unknown, product, external) fall through to "WebPage".
    switch (aPageType) {
        case wp_fid:
            return "Fidelity";
        case wp_predictive:
            return "PredictiveSales";
        case wp_grills:
            return "Grills";
        case wp_pushpages:
            return "PushPages";
        case wp_pushbanner:
            return "PushBanner";
        case wp_unknown:
        case wp_product:
        case wp_external:
            break;
    }
    return "WebPage";
}

std::int32_t TZQ_Container::GetWebBrowserContainerByContent(std::string_view aContent) const {
    // Takes the first object, in list order, whose IsContentAllowed accepts the content, and
    // returns its index, or -1 when none does.
    const auto found =
        std::find_if(WebBrowserObjects.begin(), WebBrowserObjects.end(),
                     [aContent](const std::unique_ptr<TZUVWebBrowserObject>& object) {
                         return object->IsContentAllowed(aContent);
                     });
    return found == WebBrowserObjects.end()
               ? -1
               : static_cast<std::int32_t>(found - WebBrowserObjects.begin());
}

std::int32_t TZQ_Container::GetWebBrowserContainerByPageType(TPageType aPageType) const {
    return GetWebBrowserContainerByContent(GetWebBrowserContentFromPageType(aPageType));
}

bool TZQ_Container::ShowWebPageInBrowser(const std::string& address) {
    const std::int32_t index = GetWebBrowserContainerByContent("WebPage");
    if (index < 0)
        return false;
    TZUVWebBrowserObject& browser = *WebBrowserObjects[index];
    // Marking the page external affects later lookups by page type and the order-change handling.
    browser.PageType = wp_external;
    browser.SetExternalUrlReceived(address);
    return true;
}

bool TZQ_Container::ShowBannerInBrowser(std::string_view sidebarName, const std::string& address) {
    // No "PushBanner" browser returns false before the side bar is looked up; a missing side bar
    // throws instead.
    const std::int32_t index = GetWebBrowserContainerByContent("PushBanner");
    if (index < 0)
        return false;
    const TSlideImages* sidebar = getSidebarByName(FOrderEngine->SidebarObjects, sidebarName);
    if (sidebar == nullptr)
        throw std::runtime_error("no side bar to show the banner over");
    TZUVWebBrowserObject& browser = *WebBrowserObjects[index];
    browser.PageType = wp_external;
    // The browser takes the side bar's geometry for this page, so the banner covers exactly that
    // bar.
    browser.TempTop = sidebar->Top;
    browser.TempLeft = sidebar->Left;
    browser.TempWidth = sidebar->Width;
    browser.TempHeight = sidebar->Height;
    browser.keepShowing = true;
    browser.SetExternalUrlReceived(address);
    return true;
}

void TZQ_Container::CloseWebPagesOnOrderChange() const {
    for (const std::unique_ptr<TZUVWebBrowserObject>& browser : WebBrowserObjects) {
        // Only fidelity pages keep showing across an order change; every other browser has the
        // flag cleared.
        browser->keepShowing = browser->PageType == wp_fid;
        // A browser whose HideOnOrder accepts its content kind has its address emptied.
        if (browser->HideOnOrder(GetWebBrowserContentFromPageType(browser->PageType)))
            browser->SetExternalUrlReceived("");
        V_LogFile("ZuvDebug_", "On orderchange: keepshowing is " +
                                   std::string(browser->keepShowing ? "True" : "False") +
                                   " for wb_id: " + browser->ID);
    }
}

void TZQ_Container::TurnWebBrowsersInvisible() const {
    for (const std::unique_ptr<TZUVWebBrowserObject>& browser : WebBrowserObjects)
        browser->TurnToInvisible();
}

void TZQ_Container::ClearWebBrowserAddresses() const {
    for (const std::unique_ptr<TZUVWebBrowserObject>& browser : WebBrowserObjects)
        browser->SetExternalUrlReceived("");
}

// A side bar stays hidden while any showing object covers it, whichever comes last in the list.
bool TZQ_Container::IsSidebarOverlaid(std::string_view sidebarName) const {
    // A browser counts only if it is showing and names this side bar in OverlaySidebar.
    return std::any_of(WebBrowserObjects.begin(), WebBrowserObjects.end(),
                       [sidebarName](const std::unique_ptr<TZUVWebBrowserObject>& browser) {
                           return !browser->OverlaySidebar.empty() && browser->Showing() &&
                                  SameText(browser->OverlaySidebar, sidebarName);
                       });
}

void TZQ_Container::ShowSidebarsNotOverlaid() const {
    // Each side bar is shown or hidden on every call, according to whether something covers it.
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects)
        sidebar->SetVisible(!IsSidebarOverlaid(sidebar->Name));
}
