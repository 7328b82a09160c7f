/*
 * Wraps one QWebEngineView pane. The constructor builds it hidden under the parent widget, and
 * each new address goes through NavigateToUrl and LoadAddress. The page's loadingChanged and
 * renderProcessTerminated signals come back as OnLoadEnd, OnLoadError and OnRenderProcessEnded.
 * The Temp bounds are a one-shot area: a navigation applies them and then resets them to the
 * configured area, and so does hiding. Whether the pane shows is decided only at load end, from
 * the order-status callback, the page type and keepShowing.
 */
#include "web_browser_object.h"

#include <QMetaEnum>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <exception>

#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

constexpr std::string_view UrlSchemes[] = {"http:", "https:", "file:", "about:"};

bool IsUrl(std::string_view address) {
    return std::any_of(std::begin(UrlSchemes), std::end(UrlSchemes),
                       [address](std::string_view scheme) { return StartsText(scheme, address); });
}

QString QText(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool SameUrl(const QUrl& a, const QUrl& b) {
    return a.toString(QUrl::FullyEncoded)
               .compare(b.toString(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0;
}

std::string TerminationStatusName(int status) {
    const char* name =
        QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(status);
    // A status with no enum key logs as its decimal value.
    return name != nullptr ? name : std::to_string(status);
}

}  // namespace

QUrl BrowserAddressUrl(std::string_view address) {
    if (IsUrl(address))
        return QUrl(QText(address));
    // For "pages\x.html?id=3", "pages\x.html" is resolved against the program folder and "id=3"
    // becomes the query; without "?", find gives npos and substr keeps the whole text.
    const std::size_t question = address.find('?');
    const std::string path = ResolvePath(ProgramFolder(), address.substr(0, question));
    QUrl url = QUrl::fromLocalFile(QText(path));
    if (question != std::string_view::npos)
        url.setQuery(QText(address.substr(question + 1)));
    return url;
}

std::string WindowHandleText(QWidget* window) {
    return window == nullptr ? "0" : std::to_string(window->winId());
}

TZUVWebBrowserObject::TZUVWebBrowserObject(QWidget* AParentComponent, std::string AParentHandle)
    : fWebBrowserParent(AParentComponent), fWebBrowserParentHandle(std::move(AParentHandle)) {
    // No parent means no pane; fWebBrowser stays null and navigation only logs.
    if (fWebBrowserParent == nullptr)
        return;
    try {
        CreateWebBrowser();
    } catch (const std::exception& e) {
        // A failed creation leaves fWebBrowser null, which the navigation paths check, so the
        // object stays usable without a pane.
        fWebBrowser.reset();
        Log(std::string("WB: create exception : ") + e.what(), 0);
    }
    Log("WB: set parent handle " + fWebBrowserParentHandle, 3);
    try {
        if (fWebBrowser) {
            // The unique_ptr still owns the view after setParent; destroying it takes it out of
            // the parent's children.
            fWebBrowser->setParent(fWebBrowserParent);
            fWebBrowser->hide();
        }
    } catch (const std::exception& e) {
        Log(std::string("WB: set parent window exception : ") + e.what(), 0);
    }
}

TZUVWebBrowserObject::~TZUVWebBrowserObject() {
    // Destroying the view first also drops the connections that use it as context, so no load
    // event reaches this object afterwards.
    fWebBrowser.reset();
    FAllowedContent.clear();
}

void TZUVWebBrowserObject::CreateWebBrowser() {
    fWebBrowser = std::make_unique<QWebEngineView>();
    QWebEnginePage* page = fWebBrowser->page();
    // The view is the context: its events end with it.
    QObject::connect(page, &QWebEnginePage::loadingChanged, fWebBrowser.get(),
                     [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info); });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, fWebBrowser.get(),
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         OnRenderProcessEnded(status, exitCode);
                     });
}

void TZUVWebBrowserObject::Log(std::string_view text, int level) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(text, level);
    else
        V_LogFile("WebBrowser", text);
}

void TZUVWebBrowserObject::SetExternalUrlReceived(const std::string& value) {
    fExternalUrlReceived = value;
    NavigateToUrl();
}

void TZUVWebBrowserObject::SetTop(std::int32_t value) {
    // Each setter also overwrites any one-shot bound still pending.
    fTop = value;
    TempTop = value;
}

void TZUVWebBrowserObject::SetLeft(std::int32_t value) {
    fLeft = value;
    TempLeft = value;
}

void TZUVWebBrowserObject::SetWidth(std::int32_t value) {
    fWidth = value;
    TempWidth = value;
}

void TZUVWebBrowserObject::SetHeight(std::int32_t value) {
    fHeight = value;
    TempHeight = value;
}

bool TZUVWebBrowserObject::Showing() const {
    return fWebBrowser && fWebBrowser->isVisible();
}

void TZUVWebBrowserObject::AddContent(const std::string& aContent, bool aHide) {
    // Duplicates are kept; the lookups below use the first match.
    FAllowedContent.push_back({aContent, aHide});
}

bool TZUVWebBrowserObject::IsContentAllowed(std::string_view aContent) const {
    return std::any_of(FAllowedContent.begin(), FAllowedContent.end(),
                       [aContent](const TWebBrowserContent& content) {
                           return SameText(content.Value, aContent);
                       });
}

bool TZUVWebBrowserObject::HideOnOrder(std::string_view aContent) const {
    const auto content = std::find_if(
        FAllowedContent.begin(), FAllowedContent.end(),
        [aContent](const TWebBrowserContent& entry) { return SameText(entry.Value, aContent); });
    // A content never added counts as hide-on-order, e.g. "Grills" unknown gives true.
    return content == FAllowedContent.end() || content->HideOnOrder;
}

void TZUVWebBrowserObject::NavigateToUrl() {
    // An address of only spaces counts as empty; the page already loaded stays loaded behind the
    // hidden pane.
    if (Trim(fExternalUrlReceived).empty()) {
        PageType = wp_unknown;
        TurnToInvisible();
        return;
    }
    try {
        Log("WB: start navigate to " + PrintableName(fExternalUrlReceived), 3);
        if (fWebBrowser) {
            // Negative sizes, such as the -1 of a side missing from the skin, are clamped to 0;
            // the position is used as is.
            fWebBrowser->setGeometry(TempLeft, TempTop, std::max(0, TempWidth),
                                     std::max(0, TempHeight));
        }
        // The one-shot bounds are reset before loading, so later navigations use the configured
        // area unless a caller sets Temp values again.
        TempTop = fTop;
        TempLeft = fLeft;
        TempWidth = fWidth;
        TempHeight = fHeight;
        Log("WB: Navigate to: " + PrintableName(fExternalUrlReceived), 5);
        if (fWebBrowser)
            LoadAddress();
        Log("WB: end navigate to " + PrintableName(fExternalUrlReceived), 3);
    } catch (const std::exception& e) {
        Log(std::string("WB: exception: ") + e.what(), 0);
    }
}

void TZUVWebBrowserObject::LoadAddress() {
    // Any load still running is stopped before the new one is chosen.
    fWebBrowser->stop();
    const QUrl url = BrowserAddressUrl(fExternalUrlReceived);
    if (SameUrl(url, fWebBrowser->url())) {
        // The same URL is reloaded bypassing the cache so the page's new content is fetched, e.g.
        // a module page rewritten at the same path.
        fWebBrowser->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
        Log("WB: Navigate to: " + PrintableName(fExternalUrlReceived) + " -> reload", 5);
    } else {
        fWebBrowser->load(url);
        Log("WB: Navigate to: " + PrintableName(fExternalUrlReceived) + " -> load", 5);
    }
}

void TZUVWebBrowserObject::TurnToInvisible() {
    if (!fWebBrowser)
        return;
    fWebBrowser->hide();
    TempTop = fTop;
    TempLeft = fLeft;
    TempWidth = fWidth;
    TempHeight = fHeight;
}

void TZUVWebBrowserObject::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            OnLoadEnd();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // The engine shows its error page, which ends the load as any page does.
            OnLoadError(info.errorCode(), info.url());
            OnLoadEnd();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // A stopped load is only logged; the pane keeps its current visibility.
            OnLoadError(info.errorCode(), info.url());
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
            break;
    }
}

// Only the order state shows a page; a predictive page shows only when asked to keep showing.
void TZUVWebBrowserObject::OnLoadEnd() {
    Log("WB: document complete " + PrintableName(fExternalUrlReceived), 3);
    const TPELK_State state =
        fExternalGetOrderStatusFunc ? fExternalGetOrderStatusFunc() : plq_Unknown;
    if (state != plq_Order)
        fWebBrowser->hide();
    else if (keepShowing || PageType != wp_predictive)
        fWebBrowser->show();
}

void TZUVWebBrowserObject::OnLoadError(int errorCode, const QUrl& url) {
    Log("WB: Chromium load error " + std::to_string(errorCode) + "\r\n" +
            PrintableName(url.toString().toStdString()),
        2);
}

// A renderer that died leaves a blank pane: it goes until the next navigation starts a new one.
void TZUVWebBrowserObject::OnRenderProcessEnded(int status, int exitCode) {
    // A normal exit of the renderer needs no action.
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    Log("WB: render process ended: " + TerminationStatusName(status) + " " +
            std::to_string(exitCode),
        0);
    // Hidden until the next navigation loads into a fresh renderer.
    fWebBrowser->hide();
}
