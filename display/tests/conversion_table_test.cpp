/*
 * Loads small catalogues through the catalogue fixture and checks the conversion table built from
 * them. Each top-level element becomes one entry with its POS ID and display items; an element
 * with BItems becomes a combination whose parts are looked up among the top-level elements. The
 * tests fix which attribute spellings are read, how the display name is chosen and where the
 * default visibility comes from. They also check that HasBItems and the table start afresh on each
 * load.
 */
#include "conversion_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue_fixture.h"
#include "item_translation.h"
#include "settings_loader.h"

namespace {

using ConversionTableTest = CatalogueTest;

struct TExpectedItem {
    std::int32_t PELKID;
    std::int32_t Qty;
    std::int32_t PromoQty;
    std::string Name;
    std::string Image;
    std::int32_t Family;
    std::int32_t Visibility;
};

// One expected name stands for all three name fields, which the catalogue fills with the same
// text.
void ExpectItem(const TAffichageItem& item, const TExpectedItem& expected) {
    SCOPED_TRACE(expected.PELKID);
    EXPECT_EQ(item.PELKID, expected.PELKID);
    EXPECT_EQ(item.Qty, expected.Qty);
    EXPECT_EQ(item.PromoQty, expected.PromoQty);
    EXPECT_EQ(item.NameLong, expected.Name);
    EXPECT_EQ(item.NameDesc, expected.Name);
    EXPECT_EQ(item.NameDT, expected.Name);
    EXPECT_EQ(item.Image, expected.Image);
    EXPECT_EQ(item.Family, expected.Family);
    EXPECT_EQ(item.Visibility, expected.Visibility);
    // Prices come from the POS.
    EXPECT_EQ(item.PU, 0);
    EXPECT_EQ(item.Price, 0);
    EXPECT_EQ(item.Price_s, "");
}

TEST_F(ConversionTableTest, PlainItemsAndACombinationOfTheirParts) {
    // Nothing here sets a settings store, so items without Visibility get 0, and items without
    // PromoQty get 0.
    ASSERT_TRUE(LoadCatalogue(R"(
        <Item ID="100" PromoQty="2" Image="burger.png" Group="3" Visibility="8">
            <LName RO="Burger RO" Def="Burger"/></Item>
        <Item ID="200" Image="fries.png" Group="4"><LName Def="Fries"/></Item>
        <Item ID="500" Image="menu.png" Group="9" Visibility="1"><LName Def="Menu"/>
            <BItems><BItem ID="100" Qty="2"/><BItem ID="200"/><BItem ID="404" Qty="3"/></BItems>
        </Item>)"));

    ASSERT_EQ(ConversionTable.size(), 3u);
    // The burger's name comes from RO, ahead of Def. Qty is 1 for every plain item.
    const TExpectedItem burger{100, 1, 2, "Burger RO", "burger.png", 3, 8};
    const TExpectedItem fries{200, 1, 0, "Fries", "fries.png", 4, 0};

    // Entries follow the document order of the elements.
    EXPECT_EQ(ConversionTable[0].POSID, 100);
    ASSERT_EQ(ConversionTable[0].PELKItem.size(), 1u);
    ExpectItem(ConversionTable[0].PELKItem[0], burger);

    EXPECT_EQ(ConversionTable[1].POSID, 200);
    ASSERT_EQ(ConversionTable[1].PELKItem.size(), 1u);
    ExpectItem(ConversionTable[1].PELKItem[0], fries);

    // Each part takes its quantity from the combination and the rest from its own element; a
    // part that names no element adds nothing.
    EXPECT_EQ(ConversionTable[2].POSID, 500);
    // Only two parts appear: BItem 404 names no element. The fries part has no Qty attribute and
    // keeps quantity 1.
    ASSERT_EQ(ConversionTable[2].PELKItem.size(), 2u);
    TExpectedItem twoBurgers = burger;
    twoBurgers.Qty = 2;
    ExpectItem(ConversionTable[2].PELKItem[0], twoBurgers);
    ExpectItem(ConversionTable[2].PELKItem[1], fries);
    EXPECT_TRUE(HasBItems);
}

TEST_F(ConversionTableTest, TableAttributesAreReadByTheirExactNames) {
    // The lower-case table attributes are not read at all. The element named ITEM still makes an
    // entry, and the ID "12a" is not a number.
    ASSERT_TRUE(LoadCatalogue(R"(
        <Item id="300" image="shake.png" group="5" visibility="1" promoqty="4">
            <LName Def="Shake"/></Item>
        <ITEM ID="301"><LName Def="Tea"/></ITEM>
        <Item ID="12a"><LName EN="Twelve"/></Item>)"));

    ASSERT_EQ(ConversionTable.size(), 3u);
    EXPECT_EQ(ConversionTable[0].POSID, -1);
    ASSERT_EQ(ConversionTable[0].PELKItem.size(), 1u);
    // The element's name counts without regard to case, "Shake" as well: only the six table
    // attributes count case.
    ExpectItem(ConversionTable[0].PELKItem[0], {-1, 1, 0, "Shake", "", -1, 0});
    EXPECT_EQ(ConversionTable[1].POSID, 301);
    EXPECT_EQ(ConversionTable[2].POSID, -1);
    ASSERT_EQ(ConversionTable[2].PELKItem.size(), 1u);
    // With neither RO nor Def, the name falls back to the ID text "12a", even though that text
    // gives no number.
    ExpectItem(ConversionTable[2].PELKItem[0], {-1, 1, 0, "12a", "", -1, 0});
    EXPECT_FALSE(HasBItems);
    // The translations read ID in any case.
    EXPECT_EQ(ItemTranslations.at(0)->id_item, 300);
}

TEST_F(ConversionTableTest, TheNameIsTheLNameAttributeElseRoElseDefElseTheID) {
    const struct {
        const char* item;
        const char* name;
    } cases[] = {
        {R"(<Item ID="1" LName="Attribute"><LName RO="Ro" Def="Def"/></Item>)", "Attribute"},
        {R"(<Item ID="1" LName=""><LName RO="Ro" Def="Def"/></Item>)", ""},
        {R"(<Item ID="1" lname="any case"><LName RO="Ro"/></Item>)", "any case"},
        {R"(<Item ID="1"><LName Def="Def" RO="Ro"/></Item>)", "Ro"},
        {R"(<Item ID="1"><lname ro="ro in lower case" Def="Def"/></Item>)", "ro in lower case"},
        {R"(<Item ID="1"><LName RO="" Def="Def"/></Item>)", "Def"},
        {R"(<Item ID="1"><LName EN="English" FR="Francais"/></Item>)", "1"},
        {R"(<Item ID="1"/>)", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(LoadCatalogue(c.item));
        ASSERT_EQ(ConversionTable.size(), 1u);
        ASSERT_EQ(ConversionTable[0].PELKItem.size(), 1u);
        const TAffichageItem& item = ConversionTable[0].PELKItem[0];
        EXPECT_EQ(item.NameLong, c.name);
        EXPECT_EQ(item.NameDesc, c.name);
        EXPECT_EQ(item.NameDT, c.name);
    }
}

TEST_F(ConversionTableTest, DefaultVisibilityIsTheSettingWithin0To3) {
    const struct {
        std::optional<const char*> setting;
        std::int32_t visibility;
    } cases[] = {
        {"5", 0}, {"1", 1}, {"3", 3}, {"0", 0}, {"-1", 0}, {"two", 0}, {std::nullopt, 0},
    };
    const char* const catalogue = R"(<Item ID="1"/><Item ID="2" Visibility="2"/>)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(none)"));
        // Each case writes its own settings file and hands it to the loader before the load.
        FRoot.WriteFile("plq.ini", c.setting ? std::string("[Settings]\r\nDefaultVisibility=") +
                                                   *c.setting + "\r\n"
                                             : std::string("[Settings]\r\n"));
        TSettingsLoader settings(FRoot / "plq.ini");
        SetSettingsLoader(&settings);
        ASSERT_TRUE(LoadCatalogue(catalogue));
        // The store is removed again, so no later load reads this case's file.
        SetSettingsLoader(nullptr);
        EXPECT_EQ(DefaultVisibility, c.visibility);
        ASSERT_EQ(ConversionTable.size(), 2u);
        EXPECT_EQ(ConversionTable[0].PELKItem.at(0).Visibility, c.visibility);
        // An item's own Visibility attribute overrides the default.
        EXPECT_EQ(ConversionTable[1].PELKItem.at(0).Visibility, 2);
    }
    // With no settings store at all, the default visibility is 0.
    ASSERT_TRUE(LoadCatalogue(catalogue));
    EXPECT_EQ(DefaultVisibility, 0) << "without a settings store";
}

TEST_F(ConversionTableTest, AnEmptyBItemsMakesACombinationWithoutDisplayItems) {
    // An empty BItems still makes a combination entry and still sets HasBItems.
    ASSERT_TRUE(
        LoadCatalogue(R"(<Item ID="1"><LName Def="a"/></Item><Item ID="600"><BItems/></Item>)"));
    ASSERT_EQ(ConversionTable.size(), 2u);
    EXPECT_EQ(ConversionTable[1].POSID, 600);
    EXPECT_TRUE(ConversionTable[1].PELKItem.empty());
    EXPECT_TRUE(HasBItems);

    // Reloading without BItems clears HasBItems and rebuilds the table from nothing.
    ASSERT_TRUE(LoadCatalogue(R"(<Item ID="1"><LName Def="a"/></Item>)"));
    EXPECT_FALSE(HasBItems) << "each load starts afresh";
    EXPECT_EQ(ConversionTable.size(), 1u);
}

TEST_F(ConversionTableTest, APartTakesTheFirstTopLevelElementWithItsIDWhateverItsName) {
    // The Modifier comes first in the document, so a part with ID 100 finds it rather than the
    // Item with the same ID.
    ASSERT_TRUE(LoadCatalogue(R"(
        <!-- modifiers first -->
        <Modifier ID="100" ModifiedQty="1" Image="extra.png" Group="7" Visibility="1">
            <LName Def="Extra"/></Modifier>
        <Item ID="100" Image="burger.png" Group="3"><LName Def="Burger"/></Item>
        <Item ID="500"><BItems><BItem ID="100" Qty="2"/><!-- a note --><BItem Id="100"/></BItems></Item>
        <Item ID="501"><BItems><BItem ID="100 "/><BItem ID="0100"/></BItems></Item>)"));

    ASSERT_EQ(ConversionTable.size(), 3u) << "a Modifier is no entry of its own";
    EXPECT_EQ(ConversionTable[0].POSID, 100);
    // The ModifiedQty attribute plays no part in the table, and no PromoQty attribute gives 0.
    ExpectItem(ConversionTable[0].PELKItem.at(0), {100, 1, 0, "Burger", "burger.png", 3, 0});

    // Neither the comment nor the part whose ID is spelled "Id" finds an element.
    EXPECT_EQ(ConversionTable[1].POSID, 500);
    ASSERT_EQ(ConversionTable[1].PELKItem.size(), 1u);
    // The Modifier's image, group, visibility and name are taken, with the quantity 2 from the
    // BItem.
    ExpectItem(ConversionTable[1].PELKItem[0], {100, 2, 0, "Extra", "extra.png", 7, 1});

    // The texts are compared, not the numbers.
    EXPECT_EQ(ConversionTable[2].POSID, 501);
    // Neither "100 " with its trailing space nor "0100" equals the text "100", so both parts find
    // nothing.
    EXPECT_TRUE(ConversionTable[2].PELKItem.empty());
}

}  // namespace
