// The skin loading: at the end of every program load the chosen skin's config.xml configures
// the display window, the screens of each state, the tray, the side bars, the scroller, the
// browser panes, the info tag, the slide show and its blackout, the order handlers'
// switches and the POS ports. Every load starts from the same resets, so what a skin does not
// give does not survive from the previous skin, except where a comment says so.

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "blackout.h"
#include "clock.h"
#include "display_engine.h"
#include "log_file.h"
#include "order_engine.h"
#include "paths.h"
#include "pos_definition.h"
#include "pos_ports.h"
#include "program_file.h"
#include "program_templates.h"
#include "register_filters.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "text_scroller.h"
#include "tray_control.h"
#include "web_browser_object.h"
#include "web_browser_settings.h"
#include "xml_helpers.h"

namespace {

constexpr std::int32_t DefaultEndScreenTTL = 5;

bool AttributeIsOne(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "0") == "1";
}

// The Objects child of the root's screen element is the state's screen; a skin without the
// screen element leaves the screen of an earlier load.
void ReadScreenDefinition(const TXmlNode& root, std::string_view screenElement, TPELK_State state,
                          TScreensDefinitions& definitions) {
    if (const TXmlNode screen = FindChildNode(root, screenElement))
        definitions[state] = FindChildNode(screen, "Objects");
}

// The skin's Rect over the window's bounds, then the site's [ScreenPosition] over the skin's.
TControlBounds ReadWindowBounds(const TXmlNode& rect, TControlBounds bounds) {
    bounds.Top = GetAttributeInt(rect, "Top", bounds.Top);
    bounds.Left = GetAttributeInt(rect, "Left", bounds.Left);
    bounds.Width = GetAttributeInt(rect, "Width", bounds.Width);
    bounds.Height = GetAttributeInt(rect, "Height", bounds.Height);
    try {
        bounds.Top = ReadSettingInteger("ScreenPosition", "Top", bounds.Top);
        bounds.Left = ReadSettingInteger("ScreenPosition", "Left", bounds.Left);
        bounds.Width = ReadSettingInteger("ScreenPosition", "Width", bounds.Width);
        bounds.Height = ReadSettingInteger("ScreenPosition", "Height", bounds.Height);
    } catch (const std::exception&) {
        // A settings store that fails leaves the window where the skin puts it.
    }
    return bounds;
}

// The slide show's full-screen area: an element of the skin document that is not in its tree.
TXmlNode CreateAreaNode(const TXmlDocument& skin, const TControlBounds& window) {
    TXmlNode area = skin.CreateElement("SSV_AREA");
    SetAttributeValue(area, "Top", "0");
    SetAttributeValue(area, "Left", "0");
    SetAttributeValue(area, "Width", std::to_string(window.Width));
    SetAttributeValue(area, "Height", std::to_string(window.Height));
    return area;
}

// The pointer is hidden over the whole screen once; a later load neither shows it again nor
// stacks a second blank cursor.
void HideMousePointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor == nullptr || cursor->shape() != Qt::BlankCursor)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

}  // namespace

void TZQ_Container::LoadSkin() {
    LoadFallbackSkinWhenMissing(FXMLSkin, FDisplayEngine->SkinGraphDir);
    const TXmlNode root = FXMLSkin.DocumentElement();

    ResetSkinConfiguration();
    UseHighLights = AttributeIsOne(root, "UseHighLights");
    HighLightNewItems = AttributeIsOne(root, "HighLightNewItems");
    array_previousorder.clear();
    ChoosePrinterElement(root);
    LoadSkinPOSDefinition(root);

    TScreensDefinitions definitions = FOrderEngine->ScreensDefinitions();
    if (const TXmlNode display = FindChildNode(root, "Display"))
        LoadSkinDisplay(display, definitions);
    LoadSkinScreens(root, definitions);
    FOrderEngine->SetScreensDefinitions(std::move(definitions));

    FDisplay1->DefaultImage = "default.jpg";
    FDisplay1->ItemsPath = ProgramFolder() + "graphics/items/";
    OpenSkinPOSPorts();
    try {
        if (ReadSettingInteger("Debug", "Mouse", 0) == 0)
            HideMousePointer();
    } catch (const std::exception&) {
        // The pointer stays as it is.
    }
    LastDateSkinChanged = Clock().Now();
}

void TZQ_Container::ResetSkinConfiguration() {
    ForgetPictures();
    FDisplay1->SetBounds({});
    ResetBlackOutForSkinLoad(*FBlackOut);
    FSSVEngine->ReloadSlidesFromXML({});
    EndScreenTTL = DefaultEndScreenTTL;
    EndScreenFound = false;
    orderarrangement = "pos";
    ArrangedOrder.clear();
    FPOSPorts->ResetPOSDefinition();
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects)
        sidebar->ResetSidebars();
    FOrderEngine->SidebarObjects.clear();
    FTemplates->MainSidebarImagesNodes.clear();
    TextScroll1.reset();
    WebBrowserObjects.clear();
}

void TZQ_Container::ForgetPictures() {
    FDisplayEngine->ClearImageCache();
    FDisplay1->ClearPictureCache();
}

void TZQ_Container::ChoosePrinterElement(const TXmlNode& root) {
    TXmlNode printer = PnlRefVersion >= 2 ? PnlRefPrinter : TXmlNode();
    if (!printer)
        printer = FindChildNode(root, "PRINTER");
    // Without one the printer keeps what an earlier skin gave it.
    if (printer) {
        PrinterElement = printer;
        ApplyPrinterElement(printer);
    }
}

void TZQ_Container::LoadSkinPOSDefinition(const TXmlNode& root) {
    std::optional<TPOSDefinition> definition = LoadPOSDefinition(root, ZUV_ID, MyDebug);
    if (!definition)
        return;
    FOrderEngine->Setitemshiddingpolicy(definition->ItemsHidingPolicy);
    FPOSPorts->ApplyPOSDefinition(std::move(*definition));
}

void TZQ_Container::LoadSkinDisplay(const TXmlNode& display, TScreensDefinitions& definitions) {
    // Without a Rect the window and the slide show's area stay as an earlier load left them.
    if (const TXmlNode rect = FindChildNode(display, "Rect")) {
        if (FParent.SetWindowBounds)
            FParent.SetWindowBounds(ReadWindowBounds(rect, ParentWindowBounds()));
        AreaNode = CreateAreaNode(FXMLSkin, ParentWindowBounds());
    }
    const TXmlNode objects = FindChildNode(display, "Objects");
    definitions[plq_Order] = objects;
    for (const TXmlNode child : GetElementChildNodes(objects))
        LoadSkinObject(child);
    if (const TXmlNode ssv = FindChildNode(display, "SSV"))
        ReadSkinSSV(ssv, AreaNode, *FSSVEngine, *FBlackOut);
}

void TZQ_Container::LoadSkinObject(const TXmlNode& child) {
    if (child.NodeType() != TXmlNodeType::Element)
        return;
    const std::string name = child.NodeName();
    if (SameText(name, "Tray"))
        ReadTrayFromXML(child, *FDisplay1, ParentWindowBounds());
    else if (SameText(name, "TextScroll"))
        LoadSkinTextScroll(child);
    else if (SameText(name, "SideBar"))
        LoadSkinSideBar(child);
    else if (SameText(name, "OrderList"))
        LoadSkinOrderList(child);
    else if (SameText(name, "WebBrowser"))
        LoadSkinWebBrowser(child);
    else if (SameText(name, "InfoTag"))
        LoadSkinInfoTag(child);
}

// The scroller steps once per paint: the repaint timer takes its speed, and stays off until an
// order ends.
void TZQ_Container::LoadSkinTextScroll(const TXmlNode& node) {
    TextScroll1 = ReadSkinTextScroll(node, FDisplayEngine.get());
    if (FParent.RepaintTimer != nullptr) {
        FParent.RepaintTimer->stop();
        // A speed of 0 or less leaves the timer unable to run, as a negative one would.
        FParent.RepaintTimer->setInterval(std::max(0, TextScroll1->Speed()));
    }
}

void TZQ_Container::LoadSkinSideBar(const TXmlNode& node) {
    std::unique_ptr<TSlideImages> sidebar = CreateSidebarFromXML(
        node, FDisplayEngine.get(), [this](void* sender) { DoOnSlideChange(sender); });
    const std::string name = sidebar->Name;
    FOrderEngine->SidebarObjects.push_back(std::move(sidebar));
    // Its images come from the daypart in force, chosen after the load.
    FTemplates->MainSidebarImagesNodes.emplace_back();
    Log("SideBar " + name + " processed on LoadSkin", 5);
}

void TZQ_Container::LoadSkinOrderList(const TXmlNode& node) {
    orderarrangement = GetAttributeInt(node, "OrderMode", 0) == 1 ? "order" : "pos";
    // The ticket's language, grills and name field come from the first order list the program
    // meets, whatever skin a later load brings.
    if (firstOrderListfound)
        return;
    firstOrderListfound = true;
    firstOrderListLanguage = GetAttributeValueFromNodeCaseUnsensitive(node, "lang", "");
    firstOrderListShowgrills = GetAttributeInt(node, "showgrills", 0);
    const std::int32_t nameField = GetAttributeInt(node, "NameField", 1);
    firstOrderListNameField = nameField >= 1 && nameField <= 3 ? nameField : 1;
}

// Once a skin has placed the info tag, it stays shown through later loads.
void TZQ_Container::LoadSkinInfoTag(const TXmlNode& node) {
    FInfoTagStyle.Point = {-1, -1};
    FDisplayEngine->GD_GetFontDescFromFontNode(node, FInfoTagStyle);
    if (FInfoTagStyle.Point.X >= 0 && FInfoTagStyle.Point.Y >= 0)
        FInfoTagVisible = true;
}

// The pane starts hidden, in the area the skin gives, with no page.
void TZQ_Container::LoadSkinWebBrowser(const TXmlNode& node) {
    const TWebBrowserSettings settings = ReadWebBrowserSettings(node, WebBrowserObjects.size());
    TZUVWebBrowserObject& browser = *WebBrowserObjects.emplace_back(
        std::make_unique<TZUVWebBrowserObject>(FParent.Window, WindowHandleText(FParent.Window)));
    browser.ID = settings.ID;
    browser.OverlaySidebar = settings.Overlay;
    browser.SetTop(settings.Top);
    browser.SetLeft(settings.Left);
    browser.SetWidth(settings.Width);
    browser.SetHeight(settings.Height);
    const TControlBounds window = ParentWindowBounds();
    browser.SetOutOfScreenTop(window.Height);
    browser.SetOutOfScreenLeft(window.Width);
    browser.SetExternalGetOrderStatusFunc([this] { return GetState(); });
    browser.SetMyDebugClass(MyDebug);
    for (const TWebBrowserContent& content : settings.Contents)
        browser.AddContent(content.Value, content.HideOnOrder);
    browser.SetExternalUrlReceived("");
    browser.NavigateToUrl();
}

void TZQ_Container::LoadSkinScreens(const TXmlNode& root, TScreensDefinitions& definitions) {
    if (const TXmlNode endScreen = FindChildNode(root, "EndScreen")) {
        EndScreenFound = true;
        EndScreenTTL = GetAttributeInt(endScreen, "TTL", DefaultEndScreenTTL);
        definitions[plq_EndScreen] = FindChildNode(endScreen, "Objects");
    }
    ReadScreenDefinition(root, "CarPresenceScreen", plq_CarDetected, definitions);
    ReadScreenDefinition(root, "WelcomeScreen", plq_Welcome, definitions);
}

void TZQ_Container::OpenSkinPOSPorts() {
    if (FPOSPorts->HasRegisterDescriptor())
        FPOSPorts->SetZVDevices();
    else
        V_LogFile("ZuvDebug_", "No Descriptor device created.");
}

TControlBounds TZQ_Container::ParentWindowBounds() const {
    return FParent.WindowBounds ? FParent.WindowBounds() : TControlBounds{};
}
