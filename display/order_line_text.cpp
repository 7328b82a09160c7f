/*
 * Builds the display text of order lines and grill lines. Each text starts from the name field
 * chosen in the settings, replaced by the catalogue translation for the line's PELKID when one
 * exists. Side items add a right-aligned quantity and blanks for their grill level, and grill
 * lines add a marker and the same indent. With amDecorationsAfter the decorations follow the name;
 * with any other mode they go before it. Grill names are first passed through the grill text
 * translations, and for NewPOS 6 lines a modifier text takes the place of the promo suffix.
 */
#include "order_line_text.h"

#include <cstdio>

#include "order_engine.h"

namespace {

// Two blanks for every level below the first.
std::string LevelIndent(std::uint8_t level) {
    // Levels 0 and 1 get no indent, and level 3 gets four blanks.
    return level > 1 ? std::string(2 * (level - 1), ' ') : std::string();
}

std::string RightAlignedQty(std::int32_t qty) {
    char text[16];
    // Pads to two characters: 5 gives " 5", 12 gives "12", and 123 stays "123"; 16 characters hold
    // any int.
    std::snprintf(text, sizeof text, "%2d", static_cast<int>(qty));
    return text;
}

std::string PromoSuffix(std::int32_t promoQty) {
    // 2 gives " 2P"; 0 or a negative count adds nothing.
    return promoQty >= 1 ? " " + std::to_string(promoQty) + "P" : std::string();
}

const std::string& BaseName(const TPelkItem& line, TNameField field) {
    switch (field) {
        case nfNameDesc:
            return line.NameDesc;
        case nfNameDT:
            return line.NameDT;
        case nfNameLong:
            break;
    }
    // nfNameLong and any value outside the enum take NameLong.
    return line.NameLong;
}

std::string TranslatedName(const TPelkItem& line, const TLineTextSettings& settings) {
    return TOrderEngine::GetTranslationByLangandID(line.PELKID, settings.Language,
                                                   BaseName(line, settings.NameField));
}

}  // namespace

std::string OrderLineName(const TPelkItem& line, const TLineTextSettings& settings) {
    // A side item "Fries" with Qty 1 at level 2 reads "   1 Fries" before its name, or "Fries  1
    // " with amDecorationsAfter. A line that is not a side item gets only the name and promo
    // suffix.
    std::string name = TranslatedName(line, settings) + PromoSuffix(line.PromoQty);
    if (!line.is_sideitem)
        return name;
    const std::string qty = RightAlignedQty(line.Qty);
    if (settings.AlignMode == amDecorationsAfter)
        return name + " " + qty + LevelIndent(line.grill_level);
    return LevelIndent(line.grill_level) + qty + " " + name;
}

std::string GrillLineName(const TPelkItem& line, const TLineTextSettings& settings,
                          TDriverType driverType) {
    TPelkItem grill = line;
    // NameLong is looked up by the raw grill text, and NameDesc then by the already translated
    // NameLong. NameDT copies NameDesc, so whichever field is chosen, it carries the grill
    // translation unless the PELKID has an item text.
    grill.NameLong = TOrderEngine::GetTranslationGrillbytexyByLangandID(
        line.NameLong, settings.Language, line.NameLong);
    grill.NameDesc = TOrderEngine::GetTranslationGrillbytexyByLangandID(
        grill.NameLong, settings.Language, grill.NameLong);
    grill.NameDT = grill.NameDesc;
    std::string name = TranslatedName(grill, settings);
    // NewPOS 6 puts the modifier text for Modifier and PromoQty beside the name instead of the
    // promo suffix; an empty modifier still adds its separating blank.
    if (driverType == dtNewpos6) {
        const std::string modifier = TOrderEngine::GetTranslationModifierByLangandIDandQTY(
            line.Modifier, line.PromoQty, settings.Language, "");
        name = settings.AlignMode == amDecorationsAfter ? name + " " + modifier
                                                        : modifier + " " + name;
    } else {
        name += PromoSuffix(line.PromoQty);
    }
    // At level 2 with decorations before, the text is two blanks, then " > ", then the name.
    if (settings.AlignMode == amDecorationsAfter)
        return name + " < " + LevelIndent(line.grill_level);
    return LevelIndent(line.grill_level) + " > " + name;
}
