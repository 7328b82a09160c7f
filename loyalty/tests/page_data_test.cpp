/*
 * Tests TPageData, which loads the display's XML data files from "../data/" beside the program and
 * answers, per identifier, the picture to show from "../graphics/items/" and whether a product is
 * disabled. Each test writes files into a fresh TLoyaltySite, builds TPageData on the program
 * folder with the log category "rwd_module_", loads and checks the answers.
 */
#include "page_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loyalty_test_support.h"

namespace {

using pelk_test::CountOf;
using pelk_test::TLoyaltySite;

class PageDataTest : public testing::Test {
  protected:
    // Expected paths are the program folder plus "../graphics/items/" plus the name, unnormalised,
    // as GetImage returns them; the empty text means no picture.
    std::string Image(std::string_view name) const {
        return FSite.ModuleFolder() + "../graphics/items/" + std::string(name);
    }

    TLoyaltySite FSite;
};

TEST_F(PageDataTest, PicturesAreLookedUpInTheDataFilesInOrder) {
    // Data file names in another letter case are found all the same.
    FSite.WriteDataFile("menugroups.XML",
                        "<MenuGroups><Group ID=\"1\"><Menu ID=\"9001\" Items=\"201,101\"/>"
                        "<Menu ID=\"9002\" Items=\"202\"/><Menu ID=\"9003\" Items=\"777,201\"/>"
                        "</Group><Menu ID=\"9004\" Items=\"201,1\"/></MenuGroups>");
    // 301 with ProductGroups "3,20" gets its picture, 302 with "3,21" does not.
    FSite.WriteDataFile("JOVIPacks.xml",
                        "<IPacks><Item ID=\"301\" ProductGroups=\"3,20\" Image=\"pack.png\"/>"
                        "<Item ID=\"302\" ProductGroups=\"3,21\" Image=\"pack.png\"/></IPacks>");
    FSite.WriteDataFile("JOVMenus.xml",
                        "<Menus><Menu ID=\"303\" Image=\"menu.png\"/>"
                        "<Menu ID=\"304\" Image=\"missing.png\"/></Menus>");
    // Only "ID" attributes on direct children of the root count: 305 inside a Group and 306 with
    // "id" find nothing, while "image" in lower case still names 307's picture.
    FSite.WriteDataFile(
        "plqitems.xml",
        "<ZUVItems><Item ID=\"201\" Image=\"burger.png\"/>"
        "<Item ID=\"304\" Image=\"burger.png\"/>"
        "<Group><Item ID=\"305\" Image=\"burger.png\"/></Group>"
        "<Item id=\"306\" Image=\"burger.png\"/><Item ID=\"307\" image=\"juice.png\"/>"
        "</ZUVItems>");
    FSite.WriteDataFile("PLQPages.xml",
                        "<ZUVPages><Page ID=\"401\" Image=\"page.png\"/></ZUVPages>");
    FSite.WriteDataFile("JOVItems.xml", "<Items><Item ID=\"402\" Image=\"item.png\"/></Items>");
    FSite.WriteDataFile("JOVPages.xml",
                        "<Pages><ButtonMenu Link=\"403\" Image=\"button.png\"/></Pages>");
    // i500.png answers for identifier 500, which no data file lists.
    for (const char* image : {"pack.png", "menu.png", "burger.png", "juice.png", "page.png",
                              "item.png", "button.png", "i500.png"}) {
        FSite.WriteImage(image);
    }
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    data.LoadXMLs();

    struct TCase {
        const char* Id;
        const char* Image;  // empty: none
        const char* Why;
    };
    // 9001 lists "201,101" and takes 201's burger.png; 9002 lists only 202, which has no picture;
    // 9003 starts with 777 and gets nothing although 201 follows, so only the first product is
    // tried; 9004 outside a Group is not taken as a menu group.
    const TCase cases[] = {
        {"201", "burger.png", "item of the catalogue"},
        {"9001", "burger.png", "menu group: its first product's picture"},
        {"9002", "", "menu group with a single product"},
        {"9003", "", "menu group whose first product has no picture"},
        {"9004", "", "menu outside a group"},
        {"301", "pack.png", "pack of the product groups 3,20"},
        {"302", "", "pack of other product groups"},
        {"303", "menu.png", "menu"},
        {"304", "burger.png", "a missing picture lets the next file answer"},
        {"305", "", "catalogue item outside the root element"},
        {"306", "", "identifier attribute in another letter case"},
        {"307", "juice.png", "Image attribute in another letter case"},
        {"401", "page.png", "page"},
        {"402", "item.png", "ordering-terminal item"},
        {"403", "button.png", "ordering-terminal button"},
        {"500", "i500.png", "picture named after the identifier"},
        {"1\"2", "", "identifier with a quote"},
        {"", "", "empty identifier"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(data.GetImage(c.Id), *c.Image ? Image(c.Image) : "");
    }

    // The first identifier with a picture wins: 999 and 302 have none, 401 gives page.png, and 201
    // is never reached.
    EXPECT_EQ(data.GetFirstImage({"999", "302", "401", "201"}), Image("page.png"));
    EXPECT_EQ(data.GetFirstImage({"999"}), "");
    EXPECT_EQ(data.GetFirstImage({}), "");
}

TEST_F(PageDataTest, MissingAndBrokenDataFilesFindNothing) {
    // The unclosed element makes this file unreadable, so 201's entry is lost.
    FSite.WriteDataFile("plqitems.xml", "<ZUVItems><Item ID=\"201\" Image=\"burger.png\">");
    FSite.WriteImage("burger.png");
    FSite.WriteImage("i201.png");
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    // Before LoadXMLs only the picture named after the identifier can answer.
    EXPECT_EQ(data.GetImage("201"), Image("i201.png"));  // before loading
    data.LoadXMLs();
    EXPECT_EQ(data.GetImage("201"), Image("i201.png"));
    EXPECT_FALSE(data.IsProductDisabled("201"));
    // The log spells the file "PLQItems.xml" though it was written in lower case; absent data
    // files log no "Cannot load", so only one appears.
    EXPECT_NE(FSite.Log().find("Cannot load " + FSite.ModuleFolder() + "../data/PLQItems.xml"),
              std::string::npos);
    EXPECT_EQ(CountOf(FSite.Log(), "Cannot load "), 1);
}

TEST_F(PageDataTest, AMenuGroupThatRefersToItselfGetsNoGroupPicture) {
    FSite.WriteDataFile("MenuGroups.xml",
                        "<MenuGroups><Group><Menu ID=\"9001\" Items=\"9002,1\"/>"
                        "<Menu ID=\"9002\" Items=\"9001,2\"/><Menu ID=\"9005\" Items=\"9005,3\"/>"
                        "</Group></MenuGroups>");
    FSite.WriteDataFile("JOVMenus.xml", "<Menus><Menu ID=\"9002\" Image=\"menu.png\"/></Menus>");
    FSite.WriteImage("menu.png");
    FSite.WriteImage("i9005.png");
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    data.LoadXMLs();

    // 9001 goes through 9002 back to itself: 9002's own picture answers.
    EXPECT_EQ(data.GetImage("9001"), Image("menu.png"));
    EXPECT_EQ(CountOf(FSite.Log(), "Menu group 9001 refers to itself: no group image"), 1);
    // 9005 lists itself first, so it too gets no group picture and falls back to i9005.png, adding
    // the second "refers to itself" line.
    EXPECT_EQ(data.GetImage("9005"), Image("i9005.png"));
    EXPECT_EQ(CountOf(FSite.Log(), "refers to itself"), 2);
}

TEST_F(PageDataTest, PicturesOutsideThePicturesFolderCountAsNone) {
    FSite.WriteDataFile("plqitems.xml",
                        "<ZUVItems><Item ID=\"1\" Image=\"../../secret.png\"/>"
                        "<Item ID=\"2\" Image=\"" +
                            FSite.SiteFolder() +
                            "secret.png\"/>"
                            "<Item ID=\"3\" Image=\"sub/deep.png\"/>"
                            "<Item ID=\"4\" Image=\"../items/juice.png\"/>"
                            "<Item ID=\"5\" Image=\"sub\\deep.png\"/></ZUVItems>");
    FSite.Root().WriteFile("site/secret.png", "not a picture of ours");
    FSite.WriteImage("sub/deep.png");
    FSite.WriteImage("juice.png");
    // With folder "i" present, identifier "/../../../secret" would resolve to
    // i/../../../secret.png, which climbs out to site/secret.png; the lookup still answers
    // nothing.
    FSite.Root().MakeFolder("site/graphics/items/i");
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    data.LoadXMLs();

    EXPECT_EQ(data.GetImage("1"), "");
    EXPECT_EQ(data.GetImage("2"), "");
    EXPECT_EQ(data.GetImage("/../../../secret"), "");  // i/../../../secret.png
    EXPECT_EQ(data.GetImage("3"), Image("sub/deep.png"));
    // A path that leaves the items folder and comes back is returned as written; a backslash acts
    // as a separator on disk but stays in the answer.
    EXPECT_EQ(data.GetImage("4"), Image("../items/juice.png"));
    EXPECT_EQ(data.GetImage("5"), Image("sub\\deep.png"));
}

TEST_F(PageDataTest, PicturesAreNamedAsTheyAreSpeltOnDisk) {
    FSite.WriteDataFile("plqitems.xml",
                        "<ZUVItems><Item ID=\"1\" Image=\"cola.jpg\"/>"
                        "<Item ID=\"3\" Image=\"sub/fries.png\"/></ZUVItems>");
    FSite.WriteDataFile(
        "MenuGroups.xml",
        "<MenuGroups><Group><Menu ID=\"9001\" Items=\"1,3\"/></Group></MenuGroups>");
    // The files on disk differ from the names asked for only in letter case; answers carry the
    // disk's spelling.
    FSite.WriteImage("Cola.JPG");
    FSite.WriteImage("I2.Png");
    FSite.WriteImage("sub/Fries.PNG");
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    data.LoadXMLs();
    const std::pair<const char*, const char*> cases[] = {
        {"1", "Cola.JPG"},     // the product's picture
        {"2", "I2.Png"},       // the picture named after the identifier
        {"9001", "Cola.JPG"},  // the group's picture
        {"3", "sub/Fries.PNG"},
    };
    for (const auto& [id, image] : cases)
        EXPECT_EQ(data.GetImage(id), Image(image)) << id;
}

TEST_F(PageDataTest, OnlyAnItemEnabledFalseIsLeftOut) {
    // Enabled matches in any letter case, name and value, and only "false" disables: "yes" and a
    // missing attribute leave the product on, and the later "false" for 5 does not override its
    // "true". Item 6 in a Group, element "item" 7 and unknown 8 stay enabled.
    FSite.WriteDataFile(
        "PLQPricesAndOutages.xml",
        "<Outages><Item ID=\"1\" Enabled=\"FALSE\"/><Item ID=\"2\" enabled=\"false\"/>"
        "<Item ID=\"3\" Enabled=\"yes\"/><Item ID=\"4\"/>"
        "<Item ID=\"5\" Enabled=\"true\"/><Item ID=\"5\" Enabled=\"false\"/>"
        "<Group><Item ID=\"6\" Enabled=\"false\"/></Group>"
        "<item ID=\"7\" Enabled=\"false\"/></Outages>");
    TPageData data(FSite.ModuleFolder(), "rwd_module_");
    data.LoadXMLs();
    const std::pair<const char*, bool> cases[] = {
        {"1", true},  {"2", true},  {"3", false}, {"4", false},
        {"5", false}, {"6", false}, {"7", false}, {"8", false},
    };
    for (const auto& [id, disabled] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(data.IsProductDisabled(id), disabled);
    }
}

}  // namespace
