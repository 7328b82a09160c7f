// The skin loading as the program load runs it: what a skin's config.xml configures on the
// screen controller, and what every load resets.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blackout.h"
#include "controller_fixture.h"
#include "display_engine.h"
#include "order_engine.h"
#include "pos_ports.h"
#include "program_templates.h"
#include "register_filters.h"
#include "screen_controller.h"
#include "sidebar_images.h"
#include "skin_switches.h"
#include "ssv_engine.h"
#include "text_scroller.h"
#include "tray_control.h"
#include "web_browser_object.h"
#include "web_browser_settings.h"
#include "xml_helpers.h"
#include "xml_tcp_listener.h"

namespace {

using controller_test::At;
using controller_test::CanvasHeight;
using controller_test::CanvasWidth;
using controller_test::ControllerTest;

// A skin that sets everything a load reads.
constexpr std::string_view FullSkin = R"(<Skin UseHighLights="1" HighLightNewItems="0">
  <PRINTER PrinterName="lane"/>
  <Display>
    <Rect Top="10" Left="20" Width="1280" Height="720"/>
    <Objects>
      <Tray><Rect Top="1" Left="2" Width="3" Height="4"/></Tray>
      <TextScroll Top="5" Left="6" Width="7" Height="8" Speed="40" Text="Hello"/>
      <SideBar ID="promo" Top="100" Left="200" Width="300" Height="400" Interval="8"
               Scale="stretchwithratio" PushBanner="TRUE"/>
      <!-- a side bar named by its type -->
      <SideBar type="menu"/>
      <OrderList OrderMode="1" lang="EN" showgrills="1" NameField="2"/>
      <WebBrowser ID="fid" Overlay="promo" Top="11" Left="12" Width="13" Height="14">
        <Contents>
          <Content value="Fidelity" HideOnOrder="true"/>
          <!-- no page -->
          <Content value="Grills" HideOnOrder="TRUE"/>
          <Content/>
        </Contents>
      </WebBrowser>
      <WebBrowser Top="abc"/>
      <InfoTag><Font Name="Arial" Size="9"/><Point X="5" Y="6"/></InfoTag>
    </Objects>
    <SSV Interval="7">
      <BlackOut Start="0300" Stop="0400" Color="1,2,3"/>
    </SSV>
  </Display>
  <EndScreen><Objects><Label Text="end"/></Objects></EndScreen>
  <CarPresenceScreen><Objects><Label Text="car"/></Objects></CarPresenceScreen>
  <WelcomeScreen><Objects><Label Text="welcome"/></Objects></WelcomeScreen>
</Skin>)";

// Fixture whose clock starts at 11:15, so a time read during the load can be told apart from a
// later one; skins are written and loaded through ControllerTest's CreateAndLoad, WriteSkin and
// Load.
class SkinLoadTest : public ControllerTest {
  protected:
    SkinLoadTest() { FClock.SetNow(At(11, 15)); }

    // A load can hide the pointer with an application-wide override cursor; every one still pushed
    // is popped so it cannot leak into later tests.
    ~SkinLoadTest() override {
        while (QGuiApplication::overrideCursor() != nullptr)
            QGuiApplication::restoreOverrideCursor();
    }

    // The skin's element at the path of child names below the root.
    TXmlNode SkinElement(std::initializer_list<std::string_view> path) {
        // Starts at the root of the loaded skin's document; an empty path returns the root itself.
        TXmlNode node = Container().FXMLSkin.DocumentElement();
        for (const std::string_view name : path)
            node = FindChildNode(node, name);
        return node;
    }
};

TEST_F(SkinLoadTest, TheSkinConfiguresTheScreensTheWindowTheSlideShowAndTheTray) {
    TZQ_Container& container = CreateAndLoad(FullSkin);
    // Moved on after the load, so the 11:15 checked at the end proves LastDateSkinChanged was
    // taken during the load.
    FClock.SetNow(At(11, 20));

    EXPECT_TRUE(UseHighLights);
    EXPECT_FALSE(HighLightNewItems);
    EXPECT_EQ(container.PrinterElement, SkinElement({"PRINTER"}));
    EXPECT_EQ(container.DisplayEngine().SkinGraphDir, FRoot.Folder() + "skins/skin_100/");

    const TScreensDefinitions& screens = Engine().ScreensDefinitions();
    EXPECT_EQ(screens[plq_Order], SkinElement({"Display", "Objects"}));
    EXPECT_EQ(screens[plq_EndScreen], SkinElement({"EndScreen", "Objects"}));
    EXPECT_EQ(screens[plq_CarDetected], SkinElement({"CarPresenceScreen", "Objects"}));
    EXPECT_EQ(screens[plq_Welcome], SkinElement({"WelcomeScreen", "Objects"}));
    EXPECT_TRUE(container.EndScreenFound);
    // FullSkin's EndScreen has no TTL attribute, so the default of 5 applies.
    EXPECT_EQ(container.EndScreenTTL, 5) << "no TTL";

    // TControlBounds is Left, Top, Width, Height: Rect Top=10 Left=20 gives {20, 10, 1280, 720}.
    EXPECT_EQ(FWindow, (TControlBounds{20, 10, 1280, 720}));
    ASSERT_TRUE(container.AreaNode);
    // The slide-show area takes the Rect's size but always sits at 0, 0.
    EXPECT_EQ(container.AreaNode.Xml(),
              R"(<SSV_AREA Top="0" Left="0" Width="1280" Height="720"/>)");
    EXPECT_FALSE(container.AreaNode.ParentNode()) << "made, but not put into the skin's tree";

    const TSSVEngine& slideShow = container.SSVEngine();
    EXPECT_EQ(slideShow.XML_SSV_DescriptorNode, SkinElement({"Display", "SSV"}));
    EXPECT_EQ(slideShow.XML_SSV_AreaNode, container.AreaNode);
    // The SSV element's Interval="7" becomes the slide show's default interval.
    EXPECT_EQ(slideShow.DefaultInterval, 7);
    const TBlackOut& blackOut = container.BlackOut();
    // A BlackOut element enables the blackout and its Start, Stop and Color are kept as the
    // strings written.
    EXPECT_TRUE(blackOut.Enabled);
    EXPECT_EQ(blackOut.BlackOutStart, "0300");
    EXPECT_EQ(blackOut.BlackOutStop, "0400");
    EXPECT_EQ(blackOut.BOColor, "1,2,3");

    const TDisplay2007& tray = container.Display1();
    EXPECT_EQ(tray.Bounds(), (TControlBounds{2, 1, 3, 4}));
    // The tray's default image and item folder are fixed values, not read from the skin.
    EXPECT_EQ(tray.DefaultImage, "default.jpg");
    EXPECT_EQ(tray.ItemsPath, FRoot.Folder() + "graphics/items/");

    // An InfoTag with both X and Y is shown; compare the test with only X below.
    EXPECT_TRUE(container.FInfoTagVisible);
    EXPECT_EQ(container.FInfoTagStyle.Point, (TPoint{5, 6}));
    EXPECT_EQ(container.FInfoTagStyle.Name, "Arial");

    EXPECT_EQ(container.LastDateSkinChanged, At(11, 15));
}

TEST_F(SkinLoadTest, ASkinLoadAndAPackageUpdateForgetTheDecodedPictures) {
    TZQ_Container& container = CreateAndLoad(FullSkin);
    FRoot.MakeFolder("graphics/items");
    const std::string file = FRoot.Folder() + "graphics/items/item.png";
    // A real 8x8 PNG in the items folder gives both caches something to decode.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
    TPelkItem line;
    line.Image = "item.png";
    line.Family = 1;
    line.Qty = 1;
    TDisplayCanvas canvas(16, 16);
    // Fills both caches: the engine's image cache through GD_ShowImageManual and the tray's
    // picture cache through RenderOrder of one line whose Image names the file.
    const auto draw = [&] {
        // Outside a render the engine has no canvas of its own.
        container.DisplayEngine().Canvas = &canvas;
        container.DisplayEngine().GD_ShowImageManual(0, 0, 8, 8, 255, file, iamStretchToFit);
        // Set back to null so the engine is left without a canvas, as outside a render.
        container.DisplayEngine().Canvas = nullptr;
        TDisplay2007& tray = container.Display1();
        tray.SetBounds({0, 0, 200, 200});
        tray.SetColumn1("1");
        tray.RenderOrder(nullptr, std::vector<TPelkItem>{line}, "");
    };
    const auto cached = [&] {
        return std::pair(container.DisplayEngine().ImageCacheBytes() > 0,
                         container.Display1().PictureCacheBytes() > 0);
    };

    draw();
    // The pair is (engine cache filled, tray cache filled).
    ASSERT_EQ(cached(), std::pair(true, true));
    Load();
    EXPECT_EQ(cached(), std::pair(false, false)) << "after a skin load";
    draw();
    ASSERT_EQ(cached(), std::pair(true, true));
    // A package update must empty both caches, just as a skin load does.
    container.AfterUpdatePackage();
    EXPECT_EQ(cached(), std::pair(false, false)) << "after a package update";
}

TEST_F(SkinLoadTest, TwoSideBarsInDocumentOrderHiddenWithEmptyImageEntriesAndTheirLines) {
    TZQ_Container& container = CreateAndLoad(FullSkin);
    const TSidebarList& sidebars = Engine().SidebarObjects;
    // Two SideBar elements give two side bars in document order; the XML comment between them is
    // not counted.
    ASSERT_EQ(sidebars.size(), 2u);
    EXPECT_EQ(sidebars[0]->Name, "promo");
    // The second SideBar has no ID, so its type attribute becomes its name.
    EXPECT_EQ(sidebars[1]->Name, "menu") << "named by its type";
    for (const auto& sidebar : sidebars) {
        EXPECT_FALSE(sidebar->Visible());
        EXPECT_EQ(sidebar->DisplayEngine, &container.DisplayEngine());
    }
    // Scale="stretchwithratio" selects keeping the aspect ratio; with no Scale the picture is
    // stretched to fit.
    EXPECT_EQ(sidebars[0]->ImageScale, iamStretchWithAspectRatio);
    EXPECT_EQ(sidebars[1]->ImageScale, iamStretchToFit);
    // PushBanner="TRUE" in upper case is read as true; a missing attribute is false.
    EXPECT_TRUE(sidebars[0]->PushBanner);
    EXPECT_FALSE(sidebars[1]->PushBanner);
    // One empty image-node entry per side bar.
    EXPECT_EQ(container.Templates().MainSidebarImagesNodes, (std::vector<TXmlNode>(2)));

    container.NeedRepaint = false;
    // Calls the slide-change callback the load wired into the side bar, which must set the
    // container's NeedRepaint.
    sidebars[1]->FSlideChangeEvent(sidebars[1].get());
    EXPECT_TRUE(container.NeedRepaint) << "a new picture asks for a repaint";

    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    // Each side bar logs exactly one line during the load.
    EXPECT_EQ(CountOf(lines, "SideBar promo processed on LoadSkin"), 1u);
    EXPECT_EQ(CountOf(lines, "SideBar menu processed on LoadSkin"), 1u);
}

TEST_F(SkinLoadTest, TheScrollerSetsTheRepaintTimersIntervalAndSwitchesItOff) {
    // Started before the load so the test can show that the load stops it.
    FRepaintTimer.start();
    TZQ_Container& container = CreateAndLoad(FullSkin);
    ASSERT_NE(container.TextScroll1, nullptr);
    EXPECT_TRUE(container.TextScroll1->Visible());
    EXPECT_EQ(container.TextScroll1->TextMessage(), "Hello");
    EXPECT_EQ(container.TextScroll1->DisplayEngine(), &container.DisplayEngine());
    // The scroller's Speed="40" becomes the repaint timer's interval in milliseconds.
    EXPECT_EQ(FRepaintTimer.interval(), 40);
    EXPECT_FALSE(FRepaintTimer.isActive());
}

TEST_F(SkinLoadTest, EachWebBrowserBecomesABrowserObjectInSkinOrder) {
    TZQ_Container& container = CreateAndLoad(FullSkin);
    // HideOnOrder is true only for the lower-case "true": "TRUE" gives false. The browser with
    // Top="abc" and no ID gets ID "1" and -1 for every bound.
    const std::vector<TWebBrowserSettings> expected = {
        {"fid", "promo", 11, 12, 13, 14, {{"Fidelity", true}, {"Grills", false}, {"", false}}},
        {"1", "", -1, -1, -1, -1, {}},
    };
    // The state is set first, so the order-status callback checked below must return the
    // container's current state.
    container.setState(plq_EndScreen);
    std::vector<TWebBrowserSettings> built;
    for (const std::unique_ptr<TZUVWebBrowserObject>& browser : container.WebBrowserObjects) {
        built.push_back({browser->ID, browser->OverlaySidebar, browser->Top(), browser->Left(),
                         browser->Width(), browser->Height(), browser->AllowedContent()});
        // Without a window there is no pane; the object is wired all the same, with no page.
        EXPECT_EQ(browser->WebBrowser(), nullptr);
        // The out-of-screen position is the window's height and width from the Rect, 720 and 1280.
        EXPECT_EQ(browser->OutOfScreenTop(), 720);
        EXPECT_EQ(browser->OutOfScreenLeft(), 1280);
        EXPECT_EQ(browser->MyDebugClass(), &FDebug);
        ASSERT_TRUE(browser->ExternalGetOrderStatusFunc());
        EXPECT_EQ(browser->ExternalGetOrderStatusFunc()(), plq_EndScreen);
        EXPECT_EQ(browser->ExternalUrlReceived(), "");
        EXPECT_EQ(browser->PageType, wp_unknown);
    }
    EXPECT_EQ(built, expected);

    // A day change to a skin without web panes leaves none.
    WriteSkin("<Skin><Display><Objects/></Display></Skin>");
    // A load without WebBrowser elements must drop the objects of the earlier load.
    Load();
    EXPECT_TRUE(container.WebBrowserObjects.empty());
}

TEST_F(SkinLoadTest, EveryLoadStartsFromTheResetsAndKeepsWhatNoSkinResets) {
    TZQ_Container& container = CreateAndLoad(FullSkin);
    // Values of the first load, compared after a second load of a bare skin.
    const TXmlNode area = container.AreaNode;
    const TXmlNode printer = container.PrinterElement;
    const TXmlNode welcome = Engine().ScreensDefinitions()[plq_Welcome];
    // Made non-empty so their clearing by the load can be seen.
    container.ArrangedOrder.resize(2);
    container.array_previousorder.resize(2);

    WriteSkin("<Skin><Display><Objects/></Display></Skin>");
    Load();

    // The reset values every load starts from: no highlights, no end screen with a TTL of 5, "pos"
    // arrangement, no side bars, no scroller, empty tray bounds, blackout times "0000" and color
    // "0,0,0", no slides.
    EXPECT_FALSE(UseHighLights);
    EXPECT_FALSE(container.EndScreenFound);
    EXPECT_EQ(container.EndScreenTTL, 5);
    EXPECT_EQ(container.orderarrangement, "pos");
    EXPECT_TRUE(container.ArrangedOrder.empty());
    EXPECT_TRUE(container.array_previousorder.empty());
    EXPECT_TRUE(Engine().SidebarObjects.empty());
    EXPECT_TRUE(container.Templates().MainSidebarImagesNodes.empty());
    EXPECT_EQ(container.TextScroll1, nullptr);
    EXPECT_EQ(container.Display1().Bounds(), TControlBounds{});
    const TBlackOut& blackOut = container.BlackOut();
    EXPECT_EQ(blackOut.BlackOutStart, "0000");
    EXPECT_EQ(blackOut.BlackOutStop, "0000");
    EXPECT_EQ(blackOut.BOColor, "0,0,0");
    EXPECT_TRUE(container.SSVEngine().SSVs.empty());

    // The blackout's enabled flag is not among the resets and stays on from the first load.
    EXPECT_TRUE(blackOut.Enabled) << "kept";
    EXPECT_EQ(container.AreaNode, area) << "no Rect: the earlier area stays";
    // Without a Rect the window keeps the bounds the first skin gave it.
    EXPECT_EQ(FWindow, (TControlBounds{20, 10, 1280, 720}));
    EXPECT_EQ(container.PrinterElement, printer) << "no printer: the earlier one stays";
    EXPECT_EQ(Engine().ScreensDefinitions()[plq_Welcome], welcome);
    // The new skin's Display/Objects replaces the order screen, while the welcome screen, absent
    // from it, keeps the old element.
    EXPECT_EQ(Engine().ScreensDefinitions()[plq_Order], SkinElement({"Display", "Objects"}));
    EXPECT_TRUE(container.FInfoTagVisible);
}

TEST_F(SkinLoadTest, TheWindowTakesTheSkinsRectAndThenTheSitesScreenPosition) {
    struct TCase {
        std::string_view Name;
        std::string_view Settings;
        std::string_view Display;
        TControlBounds Window;
        std::string_view Area;
    };
    // A Width that is no number leaves the window's width unchanged and a missing Left gives 0.
    // [ScreenPosition] overrides only the values it names: Left=1920 and Width=1280 give {1920, 0,
    // 1280, 1080}, and without a Rect it is not applied and no area is made.
    const TCase cases[] = {
        {"no Rect", "", "<Display/>", {0, 0, CanvasWidth, CanvasHeight}, ""},
        {"a Rect",
         "",
         R"(<Display><Rect Top="0" Left="0" Width="1920" Height="1080"/></Display>)",
         {0, 0, 1920, 1080},
         R"(<SSV_AREA Top="0" Left="0" Width="1920" Height="1080"/>)"},
        {"a Rect with a width that is no number",
         "",
         R"(<Display><Rect Top="3" Width="wide" Height="50"/></Display>)",
         {0, 3, CanvasWidth, 50},
         R"(<SSV_AREA Top="0" Left="0" Width="160" Height="50"/>)"},
        {"[ScreenPosition] over the Rect",
         "[ScreenPosition]\r\nWidth=1280\r\nLeft=1920\r\n",
         R"(<Display><Rect Top="0" Left="0" Width="1920" Height="1080"/></Display>)",
         {1920, 0, 1280, 1080},
         R"(<SSV_AREA Top="0" Left="0" Width="1280" Height="1080"/>)"},
        {"[ScreenPosition] without a Rect",
         "[ScreenPosition]\r\nWidth=1280\r\n",
         "<Display/>",
         {0, 0, CanvasWidth, CanvasHeight},
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reset before each case so one case's window does not carry into the next.
        FWindow = {0, 0, CanvasWidth, CanvasHeight};
        WriteSettings(c.Settings);
        TZQ_Container& container = CreateAndLoad("<Skin>" + std::string(c.Display) + "</Skin>");
        EXPECT_EQ(FWindow, c.Window);
        EXPECT_EQ(container.AreaNode ? container.AreaNode.Xml() : "", c.Area);
        // Without an SSV element the slide show gets no area node, even when an area was made.
        EXPECT_EQ(container.SSVEngine().XML_SSV_AreaNode, TXmlNode()) << "no SSV element";
    }
}

TEST_F(SkinLoadTest, TheEndScreensTimeToLive) {
    struct TCase {
        std::string_view Skin;
        bool Found;
        std::int32_t TTL;
    };
    // A numeric TTL is used; a missing or non-numeric one gives 5, and with no EndScreen the
    // screen is not found.
    const TCase cases[] = {
        {R"(<Skin><EndScreen TTL="9"/></Skin>)", true, 9},
        {R"(<Skin><EndScreen/></Skin>)", true, 5},
        {R"(<Skin><EndScreen TTL="long"/></Skin>)", true, 5},
        {R"(<Skin/>)", false, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Skin);
        const TZQ_Container& container = CreateAndLoad(c.Skin);
        EXPECT_EQ(container.EndScreenFound, c.Found);
        EXPECT_EQ(container.EndScreenTTL, c.TTL);
    }
}

TEST_F(SkinLoadTest, TheFirstOrderListOfTheRunIsKeptAndTheLastOneChoosesTheArrangement) {
    struct TCase {
        std::string_view NameField;
        std::int32_t Kept;
    };
    // NameField 2 and 3 are kept; 7, -3 and a word fall back to 1.
    const TCase cases[] = {{"2", 2}, {"3", 3}, {"7", 1}, {"-3", 1}, {"first", 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.NameField);
        const TZQ_Container& container = CreateAndLoad(
            R"(<Skin><Display><Objects><OrderList lang="RO" showgrills="1" NameField=")" +
            std::string(c.NameField) + R"("/></Objects></Display></Skin>)");
        EXPECT_TRUE(container.firstOrderListfound);
        EXPECT_EQ(container.firstOrderListNameField, c.Kept);
    }

    // The container of the last case above, loaded with NameField="first", is loaded again with
    // two order lists.
    TZQ_Container& container = Container();
    WriteSkin(R"(<Skin><Display><Objects>
        <OrderList OrderMode="0" lang="EN" NameField="2"/>
        <OrderList OrderMode="1" lang="FR" NameField="3"/>
      </Objects></Display></Skin>)");
    Load();
    // The second list's OrderMode="1" gives "order"; the first list's OrderMode="0" does not
    // decide.
    EXPECT_EQ(container.orderarrangement, "order") << "the last order list decides";
    EXPECT_EQ(container.firstOrderListLanguage, "RO") << "a later load keeps the first values";
    EXPECT_EQ(container.firstOrderListShowgrills, 1);
    EXPECT_EQ(container.firstOrderListNameField, 1);
}

TEST_F(SkinLoadTest, AnInfoTagWithoutAPointIsNotShown) {
    const TZQ_Container& container =
        CreateAndLoad(R"(<Skin><Display><Objects><InfoTag><Point X="4"/></InfoTag>)"
                      R"(</Objects></Display></Skin>)");
    // A missing Y is -1, and such a point hides the info tag.
    EXPECT_EQ(container.FInfoTagStyle.Point, (TPoint{4, -1}));
    EXPECT_FALSE(container.FInfoTagVisible);
}

TEST_F(SkinLoadTest, ThePanelReferencePrinterComesFirstFromVersionTwo) {
    // With pnlref.xml at Version 2 the panel reference's printer is used; at Version 1 the skin's
    // PRINTER element is used.
    for (const std::string_view version : {"1", "2"}) {
        SCOPED_TRACE(version);
        FRoot.WriteFile("pnlref.xml", R"(<PnlRef Version=")" + std::string(version) +
                                          R"("><ZUV ID="0" PrinterID="3"/>)"
                                          R"(<Printer ID="3" PrinterName="counter"/></PnlRef>)");
        const TZQ_Container& container = CreateAndLoad(FullSkin);
        EXPECT_EQ(container.PrinterElement,
                  version == "2" ? PnlRefPrinter : SkinElement({"PRINTER"}));
        EXPECT_TRUE(container.PrinterElement);
    }
}

TEST_F(SkinLoadTest, TheSkinsPOSDefinitionOpensItsPortsAndWithoutOneThePortsStayAsTheyAre) {
    TZQ_Container& container = CreateAndLoad(R"(<Skin>
      <POS ItemsHidingPolicy="2"><Newpos6><RegisterSecondary Port="0"/></Newpos6></POS>
    </Skin>)");
    // ItemsHidingPolicy="2" reaches the engine; with RegisterSecondary Port="0", listener 0 is not
    // listening while listener 1 is.
    EXPECT_EQ(Engine().itemshiddingpolicy(), 2);
    EXPECT_FALSE(container.Newpos6Listener(0).IsListening());
    EXPECT_TRUE(container.Newpos6Listener(1).IsListening());

    WriteSkin("<Skin/>");
    Load();
    // A skin without POS removes the register descriptor but leaves listener 1 listening, and each
    // of the two log lines below is written once.
    EXPECT_FALSE(container.POSPorts().HasRegisterDescriptor());
    EXPECT_TRUE(container.Newpos6Listener(1).IsListening());

    const std::vector<std::string> lines = LogLines("ZuvDebug_");
    EXPECT_EQ(CountOf(lines, "CRITICAL !!! - There is no POS node defined"), 1u);
    EXPECT_EQ(CountOf(lines, "No Descriptor device created."), 1u);
}

TEST_F(SkinLoadTest, ARefusedSkinIdFailsItsLoadAndTheFallbackSkinIsLoaded) {
    FRoot.WriteFile("skins/skin_100/config.xml", R"(<Skin><EndScreen TTL="8"/></Skin>)");
    // Ids that leave the skins folder, contain a path separator or colon, or decode to a tab are
    // refused; each load fails and the skin in skins/skin_100 is loaded instead, recognised by its
    // TTL of 8.
    for (const std::string_view id : {"../skin_100", "1/2", "a\\b", "c:d", "e&#9;f"}) {
        SCOPED_TRACE(id);
        FRoot.WriteFile("data/program.xml", "<Group><Skins><Skin id=\"" + std::string(id) +
                                                "\" isdefault=\"1\"/></Skins></Group>");
        // A fresh container for each id, so each refusal happens on a first load.
        Create();
        Load();
        EXPECT_TRUE(Container().EndScreenFound);
        EXPECT_EQ(Container().EndScreenTTL, 8);
        EXPECT_EQ(Container().DisplayEngine().SkinGraphDir, FRoot.Folder() + "skins/skin_100/");
    }
    std::size_t refused = 0;
    for (const std::string& line : LogLines("Errors_"))
        refused +=
            line.starts_with("Skin id refused, it must name a folder inside skins: [") ? 1 : 0;
    // Five ids give five refusals and five failed loads.
    EXPECT_EQ(refused, 5u);
    std::size_t failed = 0;
    for (const std::string& line : LogLines("ZuvDebug_"))
        failed += line.starts_with("Failed to load skin in container: ") ? 1 : 0;
    EXPECT_EQ(failed, 5u);
}

TEST_F(SkinLoadTest, TheMousePointerIsHiddenOnceUnlessTheSiteKeepsIt) {
    // Mouse=1 in [Debug] keeps the pointer, so no override cursor is pushed.
    WriteSettings("[Debug]\r\nMouse=1\r\n");
    CreateAndLoad("<Skin/>");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    WriteSettings("");
    // Without the setting the load pushes a blank override cursor.
    Load();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    WriteSettings("[Debug]\r\nMouse=1\r\n");
    Load();
    Create();
    WriteSettings("");
    // After another load and a new container, a load without the setting must not push a second
    // cursor: one restore leaves none.
    Load();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "a later load does not show it";
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "hidden once";
}

}  // namespace
