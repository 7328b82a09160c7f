// Keeps the sample site consistent: every XML file loads, every picture that the skin, the
// template and the catalogue name is there in a form the display reads, and the site holds the
// screens, dayparts and settings that the demo and the other tests rely on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "blackout.h"
#include "clock.h"
#include "conversion_table.h"
#include "date_time.h"
#include "date_utils.h"
#include "item_catalogue.h"
#include "pages_message.h"
#include "paths.h"
#include "sample_site.h"
#include "settings_loader.h"
#include "temp_folder.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_document.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

namespace fs = std::filesystem;

// Ends in "/" so that a relative path can be appended by plain concatenation: "data/program.xml"
// gives the samples folder followed by "/data/program.xml".
const std::string SiteFolder = std::string(PELK_SAMPLES_DIR) + "/";
// Relative and written with forward slashes, so it works both as SiteFolder + SkinFile and as copy
// / SkinFile on a copied site.
const std::string SkinFile = "skins/skin_100/config.xml";

// The folders the drawing engine looks in for a screen picture, in its order: the skin's
// folder, the program's picture folder and the banners folder, spelled as the program spells
// them.
const std::vector<std::string> ScreenPictureFolders = {"skins\\skin_100\\", "Graphics\\",
                                                       "graphics\\banners\\"};
// Template images go here unless their parent is a Banner of type "zuv_avatar" (see
// InAvatarBanner). The backslash spelling matches the program's and is passed through ResolvePath.
const std::string BannersFolder = "graphics\\banners\\";
const std::string ItemsFolder = "graphics\\items\\";
const std::string AvatarsFolder = "graphics\\avatars\\";
// The display writes the chosen avatar there as "Avatar" + its extension.
const std::string AvatarFile = "Avatar.png";

// Whether the avatar folder holds a PNG picture that the display can copy into place.
bool AvatarFolderHoldsPng() {
    // With the error_code form of directory_iterator, a missing or unreadable folder gives an
    // empty range, so the function returns false instead of throwing.
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(ResolvePath(SiteFolder, AvatarsFolder), error)) {
        if (SameText(entry.path().extension().string(), ".png"))
            return true;
    }
    return false;
}

// Whether the image is one of the template's avatar pictures.
bool InAvatarBanner(const TXmlNode& image) {
    // Only the direct parent is looked at. An Image nested deeper inside an avatar Banner is
    // looked for in BannersFolder.
    const TXmlNode parent = image.ParentNode();
    return SameText(parent.NodeName(), "Banner") &&
           GetAttributeValueFromNodeCaseUnsensitive(parent, "type", "") == "zuv_avatar";
}

// The path is relative to the site folder; ResolvePath receives it as the program spells it,
// backslashes included.
bool SiteFileExists(std::string_view relative) {
    return FileExists(ResolvePath(SiteFolder, relative));
}

TXmlDocument LoadSiteXml(std::string_view relative) {
    // EXPECT, not ASSERT: a load failure is recorded with the file and the error text, and the
    // document is still returned, so the caller's checks go on and report their own failures.
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string error;
    EXPECT_EQ(LoadXMLDocument(SiteFolder + std::string(relative), document, error), 0)
        << relative << ": " << error;
    return document;
}

// Passes "" as the default, so callers test for a missing attribute with empty() or an equality
// check.
std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// The elements below node (node itself excluded) whose name matches, in document order.
void CollectElements(const TXmlNode& node, std::string_view name, std::vector<TXmlNode>& found) {
    // Depth-first and parent before children: a matching element inside another matching one is
    // found too. Children that are not elements are skipped.
    for (const TXmlNode& child : GetChildNodes(node)) {
        if (!IsValidNodeElement(child))
            continue;
        if (SameText(child.NodeName(), name))
            found.push_back(child);
        CollectElements(child, name, found);
    }
}

std::vector<TXmlNode> ElementsNamed(const TXmlNode& node, std::string_view name) {
    std::vector<TXmlNode> found;
    CollectElements(node, name, found);
    return found;
}

// The child reached through the names, one level each; null when one is missing.
TXmlNode Descendant(TXmlNode node, std::initializer_list<std::string_view> names) {
    // The loop stops at the first missing name, so FindChildNode is never called on a null node.
    // For example, {"Display", "Objects", "Tray", "Groups"} with no Objects returns the null node
    // from the second step.
    for (const std::string_view name : names) {
        if (!node)
            break;
        node = FindChildNode(node, name);
    }
    return node;
}

TEST(SampleSiteTest, EveryXmlFileIsWellFormed) {
    int count = 0;
    // Walks the whole site, skins and data included. fs::relative turns each path back into one
    // that LoadSiteXml can append to SiteFolder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(SiteFolder)) {
        if (!entry.is_regular_file() || !SameText(entry.path().extension().string(), ".xml"))
            continue;
        SCOPED_TRACE(entry.path().string());
        LoadSiteXml(fs::relative(entry.path(), SiteFolder).string());
        ++count;
    }
    // A walk that finds almost nothing fails here instead of passing with no checks.
    EXPECT_GE(count, 4);
}

TEST(SampleSiteTest, EveryPictureOfTheSkinIsFoundWhereTheDrawingEngineLooks) {
    const TXmlDocument skin = LoadSiteXml(SkinFile);
    const std::vector<TXmlNode> images = ElementsNamed(skin.DocumentElement(), "Image");
    // ASSERT so that a skin that lost its Image elements cannot pass with an empty loop.
    ASSERT_GE(images.size(), 10u);
    for (const TXmlNode& image : images) {
        const std::string file(Trim(Attribute(image, "File")));
        SCOPED_TRACE(file);
        ASSERT_FALSE(file.empty());
        // Avatar.png need not exist on disk, because the display writes it from a picture in the
        // avatars folder, so a PNG there is enough. Any other file must be in one of the three
        // folders; || stops at the first folder that has it.
        bool found = SameText(file, AvatarFile) && AvatarFolderHoldsPng();
        for (const std::string& folder : ScreenPictureFolders)
            found = found || SiteFileExists(folder + file);
        EXPECT_TRUE(found);
    }
}

TEST(SampleSiteTest, EveryDaypartFeedsTheSlideShowAndEverySideBarWithBanners) {
    const TXmlDocument skin = LoadSiteXml(SkinFile);
    const std::vector<TXmlNode> sideBars = ElementsNamed(skin.DocumentElement(), "SideBar");
    ASSERT_FALSE(sideBars.empty());

    const TXmlDocument program = LoadSiteXml("data/program.xml");
    const std::vector<TXmlNode> templates = ElementsNamed(program.DocumentElement(), "Template");
    ASSERT_FALSE(templates.empty());
    for (const TXmlNode& templateNode : templates) {
        const std::vector<TXmlNode> dayparts = ElementsNamed(templateNode, "Daypart");
        ASSERT_FALSE(dayparts.empty());
        // The Library is held to the same rules as a daypart: it too must feed the slide show and
        // every side bar.
        std::vector<TXmlNode> imageLists = dayparts;
        imageLists.push_back(FindChildNode(templateNode, "Library"));
        for (const TXmlNode& list : imageLists) {
            // The trace names the list as its element name followed by its name attribute.
            SCOPED_TRACE(list.NodeName() + " " + Attribute(list, "name"));
            EXPECT_FALSE(ElementsNamed(FindChildNode(list, "SSVImages"), "Image").empty());
            for (const TXmlNode& sideBar : sideBars) {
                // A SidebarImages block is matched to a side bar by its ID attribute, so each
                // SideBar of the skin needs its own non-empty block in every daypart and in the
                // Library.
                const TXmlNode images =
                    FindChildByAttribute(list, "SidebarImages", "ID", Attribute(sideBar, "ID"));
                EXPECT_FALSE(ElementsNamed(images, "Image").empty()) << Attribute(sideBar, "ID");
            }
        }
        for (const TXmlNode& image : ElementsNamed(templateNode, "Image")) {
            const std::string file = Attribute(image, "filename");
            const std::string& folder = InAvatarBanner(image) ? AvatarsFolder : BannersFolder;
            EXPECT_TRUE(SiteFileExists(folder + file)) << file;
        }
    }
}

TEST(SampleSiteTest, TheDaypartsCoverEveryMinuteOfTheDayOnce) {
    const TXmlDocument program = LoadSiteXml("data/program.xml");
    const std::vector<TXmlNode> dayparts = ElementsNamed(program.DocumentElement(), "Daypart");
    ASSERT_FALSE(dayparts.empty());
    // One moment per minute, 1440 in all, taken 30 seconds into the minute. For example, minute 75
    // gives 01:15:30.
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const TDateTime moment = *TryEncodeDateTime({2026, 6, 1, minute / 60, minute % 60, 30, 0});
        int windows = 0;
        for (const TXmlNode& daypart : dayparts) {
            if (IsTimeInRange(Attribute(daypart, "timestart"), Attribute(daypart, "timestop"),
                              moment))
                ++windows;
        }
        // Exactly one window per minute: 0 means a gap, 2 means an overlap. TimeToHHNN names the
        // failing minute.
        EXPECT_EQ(windows, 1) << TimeToHHNN(moment);
    }
}

TEST(SampleSiteTest, TheCatalogueLoadsWithoutCombinationsAndNamesItsPictures) {
    // The display loads the catalogue from its program folder and logs there: use a copy.
    const pelk_test::TTempFolder copy;
    // Points the program folder and the settings loader at the copy, so the catalogue load and its
    // log touch only the temporary folder.
    SetProgramFolder(pelk_test::CopySampleSite(copy, false));
    TSettingsLoader settings(copy / "plq.ini");
    SetSettingsLoader(&settings);
    const bool loaded = LoadItemCatalogue(nullptr);
    // Reset before the ASSERT: a failed ASSERT returns at once, and settings is a local, so the
    // loader must be unset before that can happen.
    SetSettingsLoader(nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(HasBItems);

    const TXmlDocument catalogue = LoadSiteXml("data/plqitems.xml");
    const std::vector<TXmlNode> items = ElementsNamed(catalogue.DocumentElement(), "Item");
    // The conversion table gets one entry per Item element of the file.
    EXPECT_EQ(ConversionTable.size(), items.size());
    EXPECT_GE(items.size(), 15u);
    std::set<std::string> ids;
    std::set<std::string> pictureKinds;
    for (const TXmlNode& item : items) {
        const std::string id = Attribute(item, "ID");
        SCOPED_TRACE(id);
        // insert reports false in second when the id is already in the set.
        EXPECT_TRUE(ids.insert(id).second) << "the id appears twice";
        EXPECT_FALSE(FindChildNode(item, "BItems"));
        const TXmlNode names = FindChildNode(item, "LName");
        for (const std::string_view language : {"Def", "RO", "EN"})
            EXPECT_FALSE(Attribute(names, language).empty()) << language;
        const std::string image = Attribute(item, "Image");
        EXPECT_TRUE(SiteFileExists(ItemsFolder + image)) << image;
        // The comparison below is case-sensitive, so ".JPG" would count as a fourth kind and fail
        // the check.
        pictureKinds.insert(fs::path(image).extension().string());
    }
    // The tray decodes JPEG and bitmap pictures and stands its default picture in for others.
    EXPECT_TRUE(SiteFileExists(ItemsFolder + "default.jpg"));
    // Each of the three formats appears at least once, and no other format appears.
    EXPECT_EQ(pictureKinds, (std::set<std::string>{".bmp", ".jpg", ".png"}));
}

TEST(SampleSiteTest, TheTrayColumnsHoldFamiliesOfTheCatalogue) {
    const TXmlDocument catalogue = LoadSiteXml("data/plqitems.xml");
    std::set<std::string> families;
    for (const TXmlNode& item : ElementsNamed(catalogue.DocumentElement(), "Item"))
        families.insert(Attribute(item, "Group"));

    const TXmlDocument skin = LoadSiteXml(SkinFile);
    const TXmlNode groups =
        Descendant(skin.DocumentElement(), {"Display", "Objects", "Tray", "Groups"});
    ASSERT_TRUE(groups);
    // Each of the four tray columns holds a comma-separated list. Every entry must be the Group of
    // some catalogue item.
    for (const std::string_view column : {"Group1", "Group2", "Group3", "Group4"}) {
        const std::string list = Attribute(groups, column);
        ASSERT_FALSE(list.empty()) << column;
        for (const std::string& family : SplitString(list, ','))
            EXPECT_TRUE(families.contains(family)) << column << ": " << family;
    }
}

TEST(SampleSiteTest, TheSkinDefinesEveryScreenOfTheLane) {
    const TXmlDocument skin = LoadSiteXml(SkinFile);
    const TXmlNode root = skin.DocumentElement();
    struct TPart {
        std::initializer_list<std::string_view> Path;
    };
    const TPart parts[] = {
        {{"Display", "Rect"}},
        {{"Display", "Objects", "OrderList", "ItemQty", "Point"}},
        {{"Display", "Objects", "OrderList", "ItemName", "Point"}},
        {{"Display", "Objects", "OrderList", "ItemPrice", "Point"}},
        {{"Display", "Objects", "OrderList", "HighLights", "HighLightA"}},
        {{"Display", "Objects", "Total", "Point"}},
        {{"Display", "Objects", "Tray", "Rect"}},
        {{"Display", "Objects", "SideBar"}},
        {{"Display", "Objects", "TextScroll", "Font"}},
        {{"Display", "Objects", "InfoTag", "Point"}},
        {{"Display", "SSV", "Image"}},
        {{"Display", "SSV", "BlackOut"}},
        {{"EndScreen", "Objects", "Total"}},
        {{"CarPresenceScreen", "Objects", "Timer"}},
        {{"WelcomeScreen", "Objects", "Timer"}},
    };
    for (const TPart& part : parts) {
        // The path is joined as "/Display/Objects/Tray/Rect" only for the failure message.
        std::string path;
        for (const std::string_view name : part.Path)
            path += "/" + std::string(name);
        EXPECT_TRUE(Descendant(root, part.Path)) << path;
    }

    const TXmlNode blackOut = Descendant(root, {"Display", "SSV", "BlackOut"});
    // The window runs from 03:00 to 04:00. The clock of the blackout test at 03:30 falls inside
    // it.
    EXPECT_EQ(Attribute(blackOut, "Start"), "0300");
    EXPECT_EQ(Attribute(blackOut, "Stop"), "0400");
    // GetAttributeInt defaults to 0, so a missing TTL fails the check that it is greater than 0.
    EXPECT_GT(GetAttributeInt(FindChildNode(root, "EndScreen"), "TTL", 0), 0);
    EXPECT_EQ(Attribute(root, "UseHighLights"), "1");
    // The tender picture shows only while the register is in its tender phase.
    bool tenderPicture = false;
    // At least one Total at any depth under Display/Objects must have OnTender="1" and an Image
    // child.
    for (const TXmlNode& total : ElementsNamed(Descendant(root, {"Display", "Objects"}), "Total"))
        tenderPicture =
            tenderPicture || (Attribute(total, "OnTender") == "1" && FindChildNode(total, "Image"));
    EXPECT_TRUE(tenderPicture);
}

TEST(SampleSiteTest, ACopyWithTheBlackoutOffHasNoBlackoutAndIsOtherwiseTheSite) {
    // The clock is held at 03:30, inside the 03:00–04:00 window. The plain copy must be in
    // blackout; the copy whose Stop is turned to 0000 must not be.
    TManualClock clock(*TryEncodeDateTime({2026, 6, 1, 3, 30, 0, 0}));
    const TScopedClock scopedClock(clock);
    for (const bool disableBlackout : {false, true}) {
        SCOPED_TRACE(disableBlackout);
        const pelk_test::TTempFolder copy;
        const std::string folder = pelk_test::CopySampleSite(copy, disableBlackout);
        // CopySampleSite returns the folder it filled, which must be the temporary folder itself.
        EXPECT_EQ(folder, copy.Folder());

        TXmlDocument skin = MyCoDOMDocument::Create();
        std::string error;
        ASSERT_EQ(LoadXMLDocument(copy / SkinFile, skin, error), 0) << error;
        TBlackOut blackOut;
        ReadSkinBlackOut(Descendant(skin.DocumentElement(), {"Display", "SSV", "BlackOut"}),
                         blackOut);
        EXPECT_EQ(blackOut.NowIsBlackOut(), !disableBlackout);

        std::string expected = pelk_test::ReadFile(SiteFolder + SkinFile);
        if (disableBlackout) {
            // 11 is the length of Stop="0400". The copy must differ from the site's skin only by
            // this one replacement of the first match, byte for byte.
            const std::size_t stop = expected.find("Stop=\"0400\"");
            ASSERT_NE(stop, std::string::npos);
            expected.replace(stop, 11, "Stop=\"0000\"");
        }
        EXPECT_EQ(pelk_test::ReadFile(copy / SkinFile), expected);
        EXPECT_EQ(pelk_test::ReadFile(copy / "data/program.xml"),
                  pelk_test::ReadFile(SiteFolder + "data/program.xml"));
        // The pictures are copied too, not only the XML files.
        EXPECT_TRUE(FileExists(copy / "graphics/backgrounds/order_bg.jpg"));
    }
}

TEST(SampleSiteTest, TheLaneListensToOneNewPos6RegisterAndLogsStateChanges) {
    // Checked in both files. Where the root element is not POS itself, its POS child is used.
    for (const std::string& file : {std::string("data/posadaptors.xml"), SkinFile}) {
        SCOPED_TRACE(file);
        const TXmlDocument document = LoadSiteXml(file);
        TXmlNode pos = document.DocumentElement();
        if (!SameText(pos.NodeName(), "POS"))
            pos = FindChildNode(pos, "POS");
        ASSERT_TRUE(pos);
        const TXmlNode newpos6 = FindChildNode(pos, "Newpos6");
        ASSERT_TRUE(newpos6);
        // ElementsNamed searches at any depth, so this rules out a second Register anywhere under
        // Newpos6. The one found must use port 2200.
        EXPECT_EQ(ElementsNamed(newpos6, "Register").size(), 1u);
        const TXmlNode reg = FindChildNode(newpos6, "Register");
        EXPECT_EQ(GetAttributeInt(reg, "Port", 0), 2200);
        EXPECT_FALSE(SameText(Attribute(reg, "Type"), "ExtendedInfo"));
        // No other register adaptor section may sit next to Newpos6.
        EXPECT_FALSE(FindChildNode(pos, "NewPOS") || FindChildNode(pos, "Micros") ||
                     FindChildNode(pos, "GenericPOS"));
    }

    const TSettingsLoader settings(SiteFolder + "plq.ini");
    EXPECT_EQ(settings.ReadInteger("DEBUG", "Verbose", 0), 3);
}

// Nothing listens on the port on any IPv4 interface, as the web control server binds it.
bool PortIsFree(int port) {
    // SOCK_CLOEXEC keeps the handle from leaking into any child process.
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Binding to INADDR_ANY succeeds only if nothing holds the port on any IPv4 interface. A
    // failed socket() counts as not free.
    const bool bound =
        handle >= 0 && ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    // Closed at once, so the test itself does not keep the port it just found free.
    if (handle >= 0)
        ::close(handle);
    return bound;
}

TEST(SampleSiteTest, TheControlServerIsOnAndEachCopyHasAFreePortOfItsOwn) {
    const TSettingsLoader site(SiteFolder + "plq.ini");
    EXPECT_TRUE(SameText(site.ReadString("HTTP", "Active", ""), "true"));
    EXPECT_EQ(site.ReadInteger("HTTP", "Port", 0), 8081);

    const pelk_test::TTempFolder copy;
    pelk_test::CopySampleSite(copy, false);
    const TSettingsLoader copied(copy / "plq.ini");
    const int port = copied.ReadInteger("HTTP", "Port", 0);
    EXPECT_GT(port, 0);
    // A copy must not take the site's 8081, so copies and the site can run side by side.
    EXPECT_NE(port, 8081);
    EXPECT_TRUE(PortIsFree(port)) << port;
    EXPECT_TRUE(SameText(copied.ReadString("HTTP", "Active", ""), "true"));
}

TEST(SampleSiteTest, EveryPageButtonButTheDanglingOneLinksToAPage) {
    const TXmlDocument pages = LoadSiteXml("data/PLQPages.xml");
    const TXmlNode root = pages.DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.NodeName(), "ZUVPages");
    std::set<std::string> ids;
    bool nested = false;
    for (const TXmlNode& page : ElementsNamed(root, "Page")) {
        EXPECT_TRUE(ids.insert(Attribute(page, "ID")).second) << Attribute(page, "ID");
        // Set once any Page has a Page as its parent.
        nested = nested || page.ParentNode().NodeName() == "Page";
    }
    EXPECT_TRUE(nested) << "one page lies below another";
    const std::vector<TXmlNode> buttons = ElementsNamed(root, "ButtonPage");
    std::vector<std::string> dangling;
    for (const TXmlNode& button : buttons) {
        if (!ids.contains(Attribute(button, "Link")))
            dangling.push_back(Attribute(button, "Link"));
    }
    // Exactly one button links to no page, and its Link is "99".
    EXPECT_EQ(dangling, std::vector<std::string>{"99"});

    // As the display loads and reports it: every page, every button but the dangling one.
    const nlohmann::ordered_json message = BuildPagesMessage(LoadPagesDocument(SiteFolder));
    ASSERT_TRUE(message.contains("version"));
    EXPECT_EQ(message["pages"].size(), ids.size());
    std::size_t linked = 0;
    for (const nlohmann::ordered_json& page : message["pages"])
        linked += page["pages"].size();
    EXPECT_EQ(linked, buttons.size() - 1);
}

TEST(SampleSiteTest, PicturesDecodeAsTheirExtensionSaysAndStaySmall) {
    // The limits are 100 KiB per picture and 2 MiB for the whole graphics folder.
    constexpr std::uintmax_t MaxFileSize = 100 * 1024;
    constexpr std::uintmax_t MaxTotalSize = 2 * 1024 * 1024;
    std::uintmax_t total = 0;
    int count = 0;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(SiteFolder + "graphics")) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::string extension = AsciiLowerCase(entry.path().extension().string());
        // Any extension other than .jpg and .png maps to "bmp", but the ASSERT below stops an
        // unknown extension before it is read. Lowercasing first lets ".JPG" map to jpeg.
        const char* format = extension == ".jpg" ? "jpeg" : extension == ".png" ? "png" : "bmp";
        ASSERT_TRUE(extension == ".jpg" || extension == ".png" || extension == ".bmp");
        QImageReader reader(QString::fromStdString(entry.path().string()), format);
        // With auto-detection off, a picture whose content does not match its extension fails to
        // read, instead of being decoded by its content.
        reader.setAutoDetectImageFormat(false);
        EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
        EXPECT_LE(entry.file_size(), MaxFileSize);
        total += entry.file_size();
        ++count;
    }
    // Guards against a walk that finds too few pictures and so checks little.
    EXPECT_GE(count, 30);
    EXPECT_LE(total, MaxTotalSize);
}

}  // namespace
