#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The translated texts of display items, grill texts and modifiers, filled from the item
// catalogue. The lists are program-wide and belong to the GUI thread, which rebuilds them only
// while no order is shown, so they carry no lock. Entries keep the order of the catalogue and
// duplicates are kept: every lookup uses the first entry with its key.
//
// Languages are codes compared without regard to ASCII case; "Def" is the fallback of every
// lookup.

// One text of an entry in one language.
struct Rlang_translation {
    std::string lang;
    std::string trans;
};

class Titem_translation {
  public:
    // An entry with no texts yet.
    static std::unique_ptr<Titem_translation> createme();

    void additemtranslation(std::string_view lang, std::string_view trans);
    // The text of the first language that equals lang; false and an empty text when none.
    bool getitemtranslationbylang(std::string_view lang, std::string& trans) const;

    std::int32_t id_item = 0;
    std::string name_item;
    std::vector<Rlang_translation> translations;
};

class Tgrillbytext_translation {
  public:
    static std::unique_ptr<Tgrillbytext_translation> createme();

    void addgrillbytexttranslation(std::string_view lang, std::string_view trans);
    bool getgrillbytexttranslationbylang(std::string_view lang, std::string& trans) const;

    // The grill text exactly as the POS sends it.
    std::string id_grillbytext;
    std::vector<Rlang_translation> translations;
};

class Tmodifier_translation {
  public:
    static std::unique_ptr<Tmodifier_translation> createme();

    void addmodifiertranslation(std::string_view lang, std::string_view trans);
    bool getmodifiertranslationbylang(std::string_view lang, std::string& trans) const;

    std::int32_t id_modifier = 0;
    std::int32_t qty_modifier = 0;
    std::vector<Rlang_translation> translations;
};

extern std::vector<std::unique_ptr<Titem_translation>> ItemTranslations;
extern std::vector<std::unique_ptr<Tgrillbytext_translation>> GrillByTextTranslations;
extern std::vector<std::unique_ptr<Tmodifier_translation>> ModifierTranslations;

// Append a new entry to their list and return it.
Titem_translation& newitemtranslation(std::int32_t id_item, std::string_view name_item);
Tgrillbytext_translation& newgrillbytexttranslation(std::string_view id_grillbytext);
Tmodifier_translation& newmodifiertranslation(std::int32_t id_modifier, std::int32_t qty_modifier);

// The first entry with the key gives its text in lang, else its "Def" text; no other entry is
// tried. False and an empty text when neither exists. Grill keys are compared exactly.
bool getitemtranslation(std::int32_t id_item, std::string_view lang, std::string& trans);
bool getgrillbytexttranslation(std::string_view id_grillbytext, std::string_view lang,
                               std::string& trans);
bool getmodifiertranslation(std::int32_t id_modifier, std::int32_t qty_modifier,
                            std::string_view lang, std::string& trans);

// id_item of the first item entry whose name_item equals name exactly (case counts); 0 when
// none has it.
std::int32_t getitemidbyname(std::string_view name);
