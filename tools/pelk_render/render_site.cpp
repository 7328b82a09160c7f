#include "render_site.h"

#include <filesystem>
#include <stdexcept>

#include "blackout.h"
#include "order_engine.h"
#include "paths.h"
#include "pelk_types.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "text_scroller.h"
#include "tray_control.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// Makes the folder the program folder and the working folder, as the display does at start, and
// returns the path of its settings file.
std::string EnterProgramFolder(const std::string& folder) {
    SetProgramFolder(std::filesystem::absolute(folder).string());
    std::filesystem::current_path(ProgramFolder());
    return ResolvePath(ProgramFolder(), "plq.ini");
}

TXmlDocument LoadSkinDocument(std::int32_t skin) {
    TXmlDocument document = MyCoDOMDocument::Create();
    const std::string file =
        ResolvePath(ProgramFolder(), "skins\\skin_" + std::to_string(skin) + "\\config.xml");
    std::string error;
    if (LoadXMLDocument(file, document, error) != 0)
        throw std::runtime_error("cannot load the skin: " + error);
    return document;
}

}  // namespace

TRenderSite::TRenderSite(const std::string& programFolder, std::int32_t skin)
    : FSettings(EnterProgramFolder(programFolder)) {
    FSkin = LoadSkinDocument(skin);
    // The window takes the skin's bounds before the controller is built on it.
    const TXmlNode rect = FindChildNode(FindChildNode(FSkin.DocumentElement(), "Display"), "Rect");
    if (rect) {
        FWindow = ReadSkinWindowBounds(rect, FWindow);
        FAreaNode = CreateSkinAreaNode(FSkin, FWindow);
    }
    FCanvas.SetSize(FWindow.Width, FWindow.Height);
    TZQ_ContainerParent parent;
    parent.ClientRect = [this] { return TRect{0, 0, FWindow.Width, FWindow.Height}; };
    FController = TZQ_Container::CreateParented(std::move(parent));
    LoadSkin(skin);
}

TRenderSite::~TRenderSite() = default;

void TRenderSite::LoadSkin(std::int32_t skin) {
    TZQ_Container& controller = *FController;
    TDisplayEngine& drawing = controller.DisplayEngine();
    drawing.SkinGraphDir = ProgramFolder() + "skins\\skin_" + std::to_string(skin) + "\\";
    drawing.ClearImageCache();
    controller.Display1().SetBounds({0, 0, 0, 0});

    const TXmlNode root = FSkin.DocumentElement();
    ReadSkinHighLightSwitches(root);
    if (const TXmlNode display = FindChildNode(root, "Display"))
        ReadDisplay(display);
    const TSkinEndScreen endScreen = ReadSkinEndScreen(root);
    controller.EndScreenFound = endScreen.EndScreenFound;
    controller.EndScreenTTL = endScreen.EndScreenTTL;
    controller.OrderEngine()->SetScreensDefinitions(
        ReadSkinScreensDefinitions(root, controller.OrderEngine()->ScreensDefinitions()));

    TDisplay2007& tray = controller.Display1();
    tray.DefaultImage = "default.jpg";
    tray.ItemsPath = ProgramFolder() + "graphics\\items\\";
}

void TRenderSite::ReadDisplay(const TXmlNode& display) {
    TZQ_Container& controller = *FController;
    TDisplayEngine& drawing = controller.DisplayEngine();
    TSkinObjectReaders readers;
    readers.Tray = [&](const TXmlNode& node) {
        ReadTrayFromXML(node, controller.Display1(),
                        {FWindow.Left, FWindow.Top, FWindow.Width, FWindow.Height});
    };
    readers.TextScroll = [&](const TXmlNode& node) {
        controller.TextScroll1 = ReadSkinTextScroll(node, &drawing);
    };
    readers.SideBar = [&](const TXmlNode& node) {
        controller.OrderEngine()->SidebarObjects.push_back(CreateSidebarFromXML(
            node, &drawing, [&controller](void* sender) { controller.DoOnSlideChange(sender); }));
    };
    readers.InfoTag = [&](const TXmlNode& node) {
        if (ReadSkinInfoTag(node, drawing, controller.FInfoTagStyle))
            controller.FInfoTagVisible = true;
    };
    ReadSkinObjects(FindChildNode(display, "Objects"), readers);
    if (const TXmlNode ssv = FindChildNode(display, "SSV"))
        ReadSkinSSV(ssv, FAreaNode, controller.SSVEngine(), controller.BlackOut());
}

void TRenderSite::Apply(const TRenderRequest& request) {
    TZQ_Container& controller = *FController;
    TSSVEngine& slideShow = controller.SSVEngine();
    slideShow.ResetSlides();
    for (const std::string& slide : request.Slides)
        slideShow.AddPermanentSlide(BannerFilePath(slide));
    for (const auto& [name, pictures] : request.SideBars) {
        // Without a side bar of that name the getter gives the first one.
        TSlideImages* sidebar = getSidebarByName(controller.OrderEngine()->SidebarObjects, name);
        if (sidebar == nullptr || !SameText(sidebar->Name, name))
            throw std::invalid_argument("the skin has no side bar \"" + name + "\"");
        sidebar->ResetSidebars();
        for (const std::string& picture : pictures)
            sidebar->SetSlideActive(BannerFilePath(picture), true);
    }
    controller.setState(request.State);

    if (request.UseHighLights)
        UseHighLights = *request.UseHighLights;
    TOrderEngine& engine = *controller.OrderEngine();
    engine.Setitemshiddingpolicy(request.itemshiddingpolicy);
    engine.currentdrivertype = request.currentdrivertype;
    engine.total_doshow = request.total_doshow;
    engine.OrderTotal_Initial = request.OrderTotal_Initial;
    engine.OrderTotal_ToPay = request.OrderTotal_ToPay;
    engine.OrderTotal_WithoutTax = request.OrderTotal_WithoutTax;
    engine.OrderTotal_Tax = request.OrderTotal_Tax;
    engine.OrderTotal_Discount = request.OrderTotal_Discount;
    engine.OrderTotal_Calculated = request.OrderTotal_Calculated;
    engine.SetOrder(request.Order);
    controller.FInfoTagZUV = request.InfoTag;
}

void TRenderSite::Render() {
    FController->Render(FCanvas);
}
