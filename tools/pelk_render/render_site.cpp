#include "render_site.h"

#include <filesystem>
#include <stdexcept>

#include "item_catalogue.h"
#include "paths.h"
#include "pelk_types.h"
#include "skin_switches.h"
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

}  // namespace

TRenderSite::TRenderSite(const std::string& programFolder, std::int32_t skin)
    : FSettings(EnterProgramFolder(programFolder)) {
    SetSettingsLoader(&FSettings);
    FDrawing.ImageGraphDir = ProgramFolder() + "Graphics\\";
    FOrderEngine.TextDisplayEngine = &FDrawing;
    FSSVEngine.DisplayEngine = &FDrawing;
    FBlackOut.DisplayEngine = &FDrawing;
    LoadItemCatalogue(nullptr);
    LoadSkin(skin);
}

TRenderSite::~TRenderSite() {
    SetSettingsLoader(nullptr);
}

void TRenderSite::LoadSkin(std::int32_t skin) {
    const std::string skinFolder = "skins\\skin_" + std::to_string(skin) + "\\";
    const std::string skinFile = ResolvePath(ProgramFolder(), skinFolder + "config.xml");
    FSkin = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(skinFile, FSkin, error) != 0)
        throw std::runtime_error("cannot load the skin: " + error);
    FDrawing.SkinGraphDir = ProgramFolder() + skinFolder;
    FDrawing.ClearImageCache();

    const TXmlNode root = FSkin.DocumentElement();
    ReadSkinHighLightSwitches(root);
    TSkinWindowBounds window = DefaultWindow;
    if (const TXmlNode display = FindChildNode(root, "Display")) {
        if (const TXmlNode rect = FindChildNode(display, "Rect")) {
            window = ReadSkinWindowBounds(rect, window);
            FAreaNode = CreateSkinAreaNode(FSkin, window);
        }
        ReadDisplay(display);
    }
    FOrderEngine.SetScreensDefinitions(
        ReadSkinScreensDefinitions(root, FOrderEngine.ScreensDefinitions()));

    FCanvas.SetSize(window.Width, window.Height);
    FDrawing.Canvas = &FCanvas;
    FDrawing.CanvasRect = FCanvas.ClientRect();
}

void TRenderSite::ReadDisplay(const TXmlNode& display) {
    TSkinObjectReaders readers;
    readers.TextScroll = [this](const TXmlNode& node) {
        FTextScroll = ReadSkinTextScroll(node, &FDrawing);
    };
    readers.InfoTag = [this](const TXmlNode& node) {
        FInfoTagVisible = ReadSkinInfoTag(node, FDrawing, FInfoTagStyle) || FInfoTagVisible;
    };
    ReadSkinObjects(FindChildNode(display, "Objects"), readers);
    if (const TXmlNode ssv = FindChildNode(display, "SSV"))
        ReadSkinSSV(ssv, FAreaNode, FSSVEngine, FBlackOut);
}

void TRenderSite::Apply(const TRenderRequest& request) {
    if (request.UseHighLights)
        UseHighLights = *request.UseHighLights;
    FOrderEngine.Setitemshiddingpolicy(request.itemshiddingpolicy);
    FOrderEngine.currentdrivertype = request.currentdrivertype;
    FOrderEngine.total_doshow = request.total_doshow;
    FOrderEngine.OrderTotal_Initial = request.OrderTotal_Initial;
    FOrderEngine.OrderTotal_ToPay = request.OrderTotal_ToPay;
    FOrderEngine.OrderTotal_WithoutTax = request.OrderTotal_WithoutTax;
    FOrderEngine.OrderTotal_Tax = request.OrderTotal_Tax;
    FOrderEngine.OrderTotal_Discount = request.OrderTotal_Discount;
    FOrderEngine.OrderTotal_Calculated = request.OrderTotal_Calculated;
    FOrderEngine.SetOrder(request.Order);

    FSSVEngine.ResetSlides();
    for (const std::string& slide : request.Slides)
        FSSVEngine.AddPermanentSlide(BannerFilePath(slide));
    FSSVEngine.GetNextSlide();

    FInfoTagText = request.InfoTag;
}

void TRenderSite::Render(TPELK_State state) {
    switch (state) {
        case plq_Blackout:
            FBlackOut.DisplayAll();
            break;
        case plq_SSV:
            FSSVEngine.DisplayAll();
            break;
        case plq_CarDetected:
        case plq_Welcome:
        case plq_EndScreen:
            FOrderEngine.DisplayScreen(state);
            break;
        case plq_Order:
            FOrderEngine.Display_InOrder();
            if (FTextScroll)
                FTextScroll->DoPaint();
            break;
        case plq_Unknown:
            break;
    }
    if (FInfoTagVisible)
        FDrawing.GD_ShowTextW(FInfoTagText, FInfoTagStyle, 0, 0, 0);
}
