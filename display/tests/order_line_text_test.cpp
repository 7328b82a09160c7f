/*
 * Tests the text shown for order lines: the TOrderEngine translation lookups for items, grill
 * texts and modifiers, and the names built by OrderLineName and GrillLineName. The fixture fills
 * the global translation lists with a small catalogue and clears them both before and after each
 * test, so no test sees another's entries. Table-driven cases fix the exact strings, decoration
 * spaces included, for each name field, alignment, grill level and register driver.
 */
#include "order_line_text.h"

#include <gtest/gtest.h>

#include <string>

#include "item_translation.h"
#include "order_engine.h"

namespace {

// Translation lists of a small catalogue, emptied again after each test.
class OrderLineTextTest : public testing::Test {
  protected:
    OrderLineTextTest() {
        // Cleared first, so the catalogue starts from nothing even if lists were left filled.
        Clear();
        Titem_translation& burger = newitemtranslation(10, "Burger");
        burger.additemtranslation("Def", "Burger");
        burger.additemtranslation("RO", "Burger RO");
        // Item 11 has only an EN entry and no Def, so a blank language falls back to the caller's
        // default text.
        newitemtranslation(11, "Fries").additemtranslation("EN", "Chips");
        Tgrillbytext_translation& onion = newgrillbytexttranslation("NO ONION");
        onion.addgrillbytexttranslation("Def", "No onion");
        onion.addgrillbytexttranslation("RO", "Fara ceapa");
        // A chain: the translation of a translation is what the other names show.
        newgrillbytexttranslation("Fara ceapa").addgrillbytexttranslation("RO", "Fara ceapa!");
        // A modifier translation is keyed by both the modifier id and the quantity.
        Tmodifier_translation& extra = newmodifiertranslation(3, 2);
        extra.addmodifiertranslation("Def", "2x extra");
        extra.addmodifiertranslation("RO", "2x in plus");
    }
    ~OrderLineTextTest() override { Clear(); }

    static void Clear() {
        ItemTranslations.clear();
        GrillByTextTranslations.clear();
        ModifierTranslations.clear();
    }

    // Each name field gets its own suffix, so the expected text shows which field was used.
    static TPelkItem Line(std::int32_t id, std::string name) {
        TPelkItem line;
        line.PELKID = id;
        line.NameLong = name + " long";
        line.NameDesc = name + " desc";
        line.NameDT = name + " dt";
        return line;
    }

    // An id of -1 keeps catalogue translations out of side-item names.
    static TPelkItem SideItem(std::string name, std::uint8_t level, std::int32_t qty) {
        TPelkItem line = Line(-1, std::move(name));
        line.is_sideitem = true;
        line.grill_level = level;
        line.Qty = qty;
        return line;
    }

    // Only NameLong holds the grill text; the other name fields are left empty.
    static TPelkItem Grill(std::string text, std::uint8_t level) {
        TPelkItem line;
        line.PELKID = -1;
        line.NameLong = std::move(text);
        line.is_grill = true;
        line.grill_level = level;
        return line;
    }
};

TEST_F(OrderLineTextTest, TranslationLookupsFollowTheirLanguageRules) {
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(10, "RO", "x"), "Burger RO");
    // The language matches in any case.
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(10, "ro", "x"), "Burger RO");
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(10, "FR", "x"), "Burger");
    // An unknown language or a blank one falls back to the Def entry.
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(10, "  ", "x"), "Burger");
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(11, "", "x"), "x");
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(11, "en", "x"), "Chips");
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(12, "RO", "x"), "x");
    // An id of -1 is a line the catalogue does not know, whatever the lists hold.
    newitemtranslation(-1, "Unknown").additemtranslation("Def", "Found");
    EXPECT_EQ(TOrderEngine::GetTranslationByLangandID(-1, "RO", "x"), "x");

    // The plain grill lookup stops after one translation; it does not follow the chain to "Fara
    // ceapa!".
    EXPECT_EQ(TOrderEngine::GetTranslationGrillbytexyByLangandID("NO ONION", "RO", "x"),
              "Fara ceapa");
    EXPECT_EQ(TOrderEngine::GetTranslationGrillbytexyByLangandID("NO ONION", "FR", "x"),
              "No onion");
    // Without a language grill texts stay as the POS sent them.
    EXPECT_EQ(TOrderEngine::GetTranslationGrillbytexyByLangandID("NO ONION", " ", "x"), "x");
    // Grill texts are keys that match case-sensitively: "No Onion" is not "NO ONION".
    EXPECT_EQ(TOrderEngine::GetTranslationGrillbytexyByLangandID("No Onion", "RO", "x"), "x");

    EXPECT_EQ(TOrderEngine::GetTranslationModifierByLangandIDandQTY(3, 2, "RO", "x"), "2x in plus");
    EXPECT_EQ(TOrderEngine::GetTranslationModifierByLangandIDandQTY(3, 2, "", "x"), "2x extra");
    // Quantity 1 has no entry for modifier 3, so the default text is returned.
    EXPECT_EQ(TOrderEngine::GetTranslationModifierByLangandIDandQTY(3, 1, "RO", "x"), "x");
}

// The quantity is padded to two characters, and each level above 1 adds two spaces of indent;
// level 0 counts as level 1. With the decorations before, the indent and the quantity precede the
// name, so level 2 with quantity 3 gives "  " + " 3" + " " + name. With the decorations after, the
// name, a space, the quantity and then the indent follow, so level 3 gives name + " " + " 1" + "
// ".
TEST_F(OrderLineTextTest, NamesOfLinesThatAreNoGrills) {
    const auto settings = [](TNameField field, std::string lang, TAlignMode align) {
        return TLineTextSettings{field, std::move(lang), align};
    };
    TPelkItem promo = Line(-1, "Cola");
    // A promotion quantity of 2 adds " 2P" after the name.
    promo.PromoQty = 2;
    const struct {
        const char* name;
        TPelkItem line;
        TLineTextSettings settings;
        const char* expected;
    } cases[] = {
        {"long name", Line(-1, "Cola"), settings(nfNameLong, "", amDecorationsBefore), "Cola long"},
        {"description", Line(-1, "Cola"), settings(nfNameDesc, "", amDecorationsBefore),
         "Cola desc"},
        {"drive-through name", Line(-1, "Cola"), settings(nfNameDT, "", amDecorationsBefore),
         "Cola dt"},
        {"translated by id", Line(10, "Burger"), settings(nfNameDT, "RO", amDecorationsBefore),
         "Burger RO"},
        {"blank language is Def", Line(10, "Burger"), settings(nfNameLong, "", amDecorationsBefore),
         "Burger"},
        {"promotion", promo, settings(nfNameLong, "", amDecorationsBefore), "Cola long 2P"},
        {"side item at level 2 before", SideItem("Ketchup", 2, 3),
         settings(nfNameLong, "", amDecorationsBefore), "   3 Ketchup long"},
        {"side item at level 1 after", SideItem("Ketchup", 1, 12),
         settings(nfNameLong, "", amDecorationsAfter), "Ketchup long 12"},
        {"side item at level 3 after", SideItem("Ketchup", 3, 1),
         settings(nfNameLong, "", amDecorationsAfter), "Ketchup long  1    "},
        {"side item at level 0", SideItem("Ketchup", 0, 1),
         settings(nfNameLong, "", amDecorationsBefore), " 1 Ketchup long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrderLineName(c.line, c.settings), c.expected);
    }
}

// Grill names use " > " before the text, or " < " after it, with two spaces of indent for each
// level above 1. Under NewPOS 6 the modifier text sits between the marker and the grill text, with
// a single space on the grill text's side. An unknown modifier leaves it empty, which makes a
// double space, as in " >  Salt". NewPOS 6 also drops the " 2P" that other drivers add for a
// promotion.
TEST_F(OrderLineTextTest, NamesOfGrills) {
    TPelkItem promoGrill = Grill("Salt", 1);
    promoGrill.PromoQty = 2;
    TPelkItem modified = Grill("NO ONION", 1);
    modified.Modifier = 3;
    modified.PromoQty = 2;
    TPelkItem unknownModifier = Grill("Salt", 1);
    unknownModifier.Modifier = 99;
    const struct {
        const char* name;
        TPelkItem line;
        TLineTextSettings settings;
        TDriverType driver;
        const char* expected;
    } cases[] = {
        {"untranslated at level 1",
         Grill("Salt", 1),
         {nfNameLong, "RO", amDecorationsBefore},
         dtMicros,
         " > Salt"},
        {"translated at level 3",
         Grill("NO ONION", 3),
         {nfNameLong, "RO", amDecorationsBefore},
         dtMicros,
         "     > Fara ceapa"},
        {"no language keeps the text",
         Grill("NO ONION", 1),
         {nfNameLong, "", amDecorationsBefore},
         dtMicros,
         " > NO ONION"},
        {"other names translate the translation",
         Grill("NO ONION", 1),
         {nfNameDesc, "RO", amDecorationsBefore},
         dtMicros,
         " > Fara ceapa!"},
        {"right-aligned at level 2",
         Grill("Salt", 2),
         {nfNameLong, "", amDecorationsAfter},
         dtMicros,
         "Salt <   "},
        {"promotion of other registers",
         promoGrill,
         {nfNameLong, "", amDecorationsBefore},
         dtGenericPOS,
         " > Salt 2P"},
        {"NewPOS 6 modifier before",
         modified,
         {nfNameLong, "RO", amDecorationsBefore},
         dtNewpos6,
         " > 2x in plus Fara ceapa"},
        {"NewPOS 6 modifier after",
         modified,
         {nfNameLong, "RO", amDecorationsAfter},
         dtNewpos6,
         "Fara ceapa 2x in plus < "},
        {"NewPOS 6 without modifier text",
         unknownModifier,
         {nfNameLong, "", amDecorationsBefore},
         dtNewpos6,
         " >  Salt"},
        {"NewPOS 6 ignores the promotion",
         promoGrill,
         {nfNameLong, "", amDecorationsAfter},
         dtNewpos6,
         "Salt  < "},
    };
    // Each case passes its own driver type, so the register decides how modifiers and promotions
    // appear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrillLineName(c.line, c.settings, c.driver), c.expected);
    }
}

}  // namespace
