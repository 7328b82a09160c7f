/*
 * Tests loading the item catalogue and the lookups built from it. Through the CatalogueTest
 * fixture, LoadCatalogue loads XML into the global tables ItemTranslations,
 * GrillByTextTranslations and ModifierTranslations, along with ConversionTable and the HasBItems
 * flag. Only elements with an LName child gain a translation entry; the lookups find the first
 * entry with a matching key, compare language names without regard to case and fall back to the
 * Def text. A failed load clears all of these tables and writes a level-2 debug line. The last
 * test covers TItemsInfo, whose family groups come only from a loaded document.
 */
#include "item_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "catalogue_fixture.h"
#include "conversion_table.h"
#include "debug_class.h"
#include "item_translation.h"
#include "items_info.h"

namespace {

using ItemCatalogueTest = CatalogueTest;

// An LName attribute alone adds no translation, so even the name lookup misses and gives 0; a
// failed translation lookup empties the text it was given.
TEST_F(ItemCatalogueTest, ElementsWithoutAnLNameChildAddNoTranslation) {
    ASSERT_TRUE(LoadCatalogue(R"(
        <Item ID="1" LName="Burger" Image="burger.png"/>
        <GrillByText ID="NO ONION"/>
        <Modifier ID="3" ModifiedQty="1"/>
        <Item ID="2" LName="Menu"><BItems><BItem ID="1"/></BItems></Item>)"));

    EXPECT_TRUE(ItemTranslations.empty());
    EXPECT_TRUE(GrillByTextTranslations.empty());
    EXPECT_TRUE(ModifierTranslations.empty());
    EXPECT_EQ(getitemidbyname("Burger"), 0);
    std::string text = "stale";
    EXPECT_FALSE(getitemtranslation(1, "Def", text));
    EXPECT_EQ(text, "");
    // The conversion table does not need LName children.
    EXPECT_EQ(ConversionTable.size(), 2u);
}

// Duplicate keys are all kept, yet every lookup stops at the first: "EN" for item 7 falls back to
// the first entry's Def rather than reaching the second entry's EN text.
TEST_F(ItemCatalogueTest, OnlyTheFirstEntryWithAKeyIsEverFound) {
    ASSERT_TRUE(LoadCatalogue(R"(
        <Item ID="7" LName="Menu"><LName Def="Menu A"/></Item>
        <Item ID="7" LName="Other"><LName Def="Menu B" EN="Menu B en"/></Item>
        <Item ID="9" LName="Menu"><LName Def="Nine"/></Item>
        <GrillByText ID="ONION"><LName Def="Oignon"/></GrillByText>
        <GrillByText ID="ONION"><LName Def="Zwiebel" DE="Zwiebel de"/></GrillByText>
        <Modifier ID="5" ModifiedQty="1"><LName Def="Light"/></Modifier>
        <Modifier ID="5" ModifiedQty="1"><LName Def="Leicht" DE="Leicht de"/></Modifier>)"));

    // Nothing is merged: every element has its entry.
    EXPECT_EQ(ItemTranslations.size(), 3u);
    EXPECT_EQ(GrillByTextTranslations.size(), 2u);
    EXPECT_EQ(ModifierTranslations.size(), 2u);

    std::string text;
    EXPECT_TRUE(getitemtranslation(7, "EN", text));
    EXPECT_EQ(text, "Menu A");
    EXPECT_TRUE(getgrillbytexttranslation("ONION", "DE", text));
    EXPECT_EQ(text, "Oignon");
    EXPECT_TRUE(getmodifiertranslation(5, 1, "DE", text));
    EXPECT_EQ(text, "Light");

    // "Menu" belongs to both items 7 and 9 and gives 7, the first; the second item 7's name also
    // leads to 7.
    EXPECT_EQ(getitemidbyname("Menu"), 7);
    EXPECT_EQ(getitemidbyname("Other"), 7);
}

// "en" and "EN" both find EN; an unknown or empty language, and "DEF", give the Def text.
TEST_F(ItemCatalogueTest, ALanguageFallsBackToDefWithoutRegardToCase) {
    ASSERT_TRUE(LoadCatalogue(R"(
        <Item ID="10"><LName Def="Frites" EN="French fries"/></Item>
        <GrillByText ID="NO SALT"><LName Def="Sans sel" EN="No salt"/></GrillByText>
        <Modifier ID="4" ModifiedQty="2"><LName Def="Double" EN="Extra"/></Modifier>
        <Item ID="11"><LName EN="English only"/></Item>)"));

    const struct {
        const char* lang;
        const char* item;
        const char* grill;
        const char* modifier;
    } cases[] = {
        {"en", "French fries", "No salt", "Extra"}, {"EN", "French fries", "No salt", "Extra"},
        {"FR", "Frites", "Sans sel", "Double"},     {"", "Frites", "Sans sel", "Double"},
        {"DEF", "Frites", "Sans sel", "Double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        std::string text;
        EXPECT_TRUE(getitemtranslation(10, c.lang, text));
        EXPECT_EQ(text, c.item);
        EXPECT_TRUE(getgrillbytexttranslation("NO SALT", c.lang, text));
        EXPECT_EQ(text, c.grill);
        EXPECT_TRUE(getmodifiertranslation(4, 2, c.lang, text));
        EXPECT_EQ(text, c.modifier);
    }

    // Item 11 has no Def, so an unknown language fails and empties the text, while its own EN
    // still works.
    std::string text = "stale";
    EXPECT_FALSE(getitemtranslation(11, "FR", text)) << "no Def text to fall back to";
    EXPECT_EQ(text, "");
    EXPECT_TRUE(getitemtranslation(11, "en", text));
    EXPECT_EQ(text, "English only");
    EXPECT_FALSE(getmodifiertranslation(4, 1, "EN", text)) << "the quantity is part of the key";
    EXPECT_FALSE(getitemtranslation(12, "EN", text));

    // The method of an entry has no fallback of its own.
    ASSERT_EQ(ItemTranslations.size(), 2u);
    // Called on an entry directly, the lookup ignores case ("def" works) but does not fall back,
    // so "fr" fails and empties the text.
    EXPECT_FALSE(ItemTranslations[0]->getitemtranslationbylang("fr", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(ItemTranslations[0]->getitemtranslationbylang("def", text));
    EXPECT_EQ(text, "Frites");
}

// Grill keys and item names must match exactly, case and trailing spaces included, and an unknown
// name gives 0.
TEST_F(ItemCatalogueTest, GrillKeysAndItemNamesAreComparedExactly) {
    ASSERT_TRUE(LoadCatalogue(R"(
        <GrillByText ID="EXTRA CHEESE"><LName Def="Extra fromage"/></GrillByText>
        <Item ID="21" LName="Big Burger"><LName Def="Big"/></Item>
        <Item ID="22"><LName Def="Nameless"/></Item>)"));

    std::string text;
    EXPECT_FALSE(getgrillbytexttranslation("Extra Cheese", "Def", text));
    EXPECT_TRUE(getgrillbytexttranslation("EXTRA CHEESE", "Def", text));
    EXPECT_EQ(text, "Extra fromage");

    const struct {
        const char* name;
        std::int32_t id;
    } cases[] = {
        {"Big Burger", 21}, {"big burger", 0}, {"Big Burger ", 0},
        {"Unknown", 0},     {"", 22},  // an item without LName attribute has the empty name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getitemidbyname(c.name), c.id);
    }
}

TEST_F(ItemCatalogueTest, NamesAndTheFileAreMatchedWithoutRegardToCase) {
    // Folder, file, element and attribute names are all written in other case than the fixture
    // uses, and the load must still find every one of them.
    FRoot.WriteFile("DATA/PLQItems.XML", R"(<zuvitems>
        <ITEM id="5" lname="Cola"><lname def="Cola def" ro="Cola ro"/></ITEM>
        <grillbytext id="ONION"><LNAME Def="Oignon"/></grillbytext>
        <MODIFIER Id="2" modifiedqty="3"><lname Def="Triple"/></MODIFIER></zuvitems>)");
    // A null debug object is accepted.
    ASSERT_TRUE(LoadItemCatalogue(nullptr));

    std::string text;
    // "RO" finds the lowercase ro attribute, and the unknown language "x" falls back to Def.
    EXPECT_TRUE(getitemtranslation(5, "RO", text));
    EXPECT_EQ(text, "Cola ro");
    EXPECT_EQ(getitemidbyname("Cola"), 5);
    EXPECT_TRUE(getgrillbytexttranslation("ONION", "x", text));
    EXPECT_EQ(text, "Oignon");
    EXPECT_TRUE(getmodifiertranslation(2, 3, "x", text));
    EXPECT_EQ(text, "Triple");
}

TEST_F(ItemCatalogueTest, AnUnloadableCatalogueIsLoggedAtLevel2AndLeavesEverythingEmpty) {
    const struct {
        const char* name;
        void (*spoil)(const pelk_test::TTempFolder& root);
    } cases[] = {
        {"missing",
         [](const pelk_test::TTempFolder& root) {
             std::filesystem::remove(root / "data/plqitems.xml");
         }},
        {"not well-formed",
         [](const pelk_test::TTempFolder& root) {
             root.WriteFile("data/plqitems.xml", "<ZUVItems><Item ID=\"1\"></ZUVItems>");
         }},
        {"a folder in its place",
         [](const pelk_test::TTempFolder& root) {
             std::filesystem::remove(root / "data/plqitems.xml");
             root.MakeFolder("data/plqitems.xml");
         }},
    };
    // Only the logger at level 2 writes the not-found line; each case loads through both loggers.
    const TDebugClass quiet(1, "ZuvDebug_");
    const TDebugClass verbose(2, "ZuvDebug_");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good catalogue is loaded first so that each failure can be seen clearing tables that
        // were full.
        ASSERT_TRUE(LoadCatalogue(R"(
            <Item ID="1" LName="Burger"><LName Def="Burger"/><BItems><BItem ID="1"/></BItems></Item>
            <GrillByText ID="ONION"><LName Def="Oignon"/></GrillByText>
            <Modifier ID="3" ModifiedQty="1"><LName Def="Light"/></Modifier>)"));
        ASSERT_TRUE(HasBItems);
        c.spoil(FRoot);

        EXPECT_FALSE(LoadItemCatalogue(&quiet));
        EXPECT_FALSE(LoadItemCatalogue(&verbose));
        EXPECT_TRUE(ItemTranslations.empty());
        EXPECT_TRUE(GrillByTextTranslations.empty());
        EXPECT_TRUE(ModifierTranslations.empty());
        EXPECT_TRUE(ConversionTable.empty());
        EXPECT_FALSE(HasBItems);
        EXPECT_EQ(getitemidbyname("Burger"), 0);
        // Removing the whole folder lets the next case write its file again, including after a
        // folder stood in the file's place.
        std::filesystem::remove_all(FRoot / "data");
    }
    const std::string log = LogOf("ZuvDebug_");
    const std::string line = "] PLQItems.XML not found - Tray will be deactivated\r\n";
    std::size_t count = 0;
    // Each occurrence is counted by searching again from just past the last match.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, std::size(cases)) << log;  // once per case: only the level-2 logger writes
}

TEST_F(ItemCatalogueTest, FamilyGroupsComeOnlyFromALoadedDocument) {
    // The global ItemsInfo has no document before any load.
    EXPECT_FALSE(ItemsInfo.GetFamilyGroups(5).has_value());

    TItemsInfo info;
    info.LoadItems(FRoot / "items.xml");
    EXPECT_FALSE(info.GetFamilyGroups(5).has_value()) << "no file, no document";

    FRoot.WriteFile("items.xml", R"(<ZUVItems>
        <Item ID="5" FamilyGroupName="Burgers"/><Item ID="5" FamilyGroupName="Second"/>
        <item ID="6" FamilyGroupName="lower case element"/>
        <Item ID="7"/><Item ID="8" familygroupname="any case"/></ZUVItems>)");
    // The element name is compared exactly, so ID 6 gives no group; the attribute name is not, so
    // ID 8 gives its group; of the two ID 5 elements only the first counts, and ID 7, without the
    // attribute, gives one empty name.
    info.LoadItems(FRoot / "items.xml");
    using Groups = std::vector<std::string>;
    EXPECT_EQ(info.GetFamilyGroups(5), Groups{"Burgers"});
    EXPECT_EQ(info.GetFamilyGroups(6), Groups{});
    EXPECT_EQ(info.GetFamilyGroups(7), Groups{""});
    EXPECT_EQ(info.GetFamilyGroups(8), Groups{"any case"});
    EXPECT_EQ(info.GetFamilyGroups(-1), Groups{});
}

}  // namespace
