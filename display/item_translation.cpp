/*
 * Holds the translated texts of the catalogue in three program-wide lists, one per kind of entry.
 * The loader appends an entry with a new* function and fills it through the returned reference
 * with add* calls, one per language text. The key lookups scan a list for the first entry with the
 * key, then scan that entry's texts for the language, falling back to the "Def" text. The
 * per-entry get*bylang methods search one language only, with no fallback. getitemidbyname maps an
 * item name back to its ID with the same first-match scan.
 */
#include "item_translation.h"

#include <algorithm>

#include "text_case.h"

// The lists hold unique_ptrs, so an entry does not move when a later emplace_back reallocates a
// vector, and the reference a new* function returned stays valid.
std::vector<std::unique_ptr<Titem_translation>> ItemTranslations;
std::vector<std::unique_ptr<Tgrillbytext_translation>> GrillByTextTranslations;
std::vector<std::unique_ptr<Tmodifier_translation>> ModifierTranslations;

namespace {

// Only TranslateFirstWithKey falls back to this code; the per-entry get*bylang methods do not.
constexpr std::string_view FallbackLanguage = "Def";

// Linear scan with SameText: texts ("DEF","A") then ("def","B") looked up with "Def" give "A". On
// a miss, trans is emptied, so callers never see a stale text.
bool FindTranslation(const std::vector<Rlang_translation>& translations, std::string_view lang,
                     std::string& trans) {
    const auto found = std::ranges::find_if(
        translations, [lang](const Rlang_translation& text) { return SameText(text.lang, lang); });
    if (found == translations.end()) {
        trans.clear();
        return false;
    }
    trans = found->trans;
    return true;
}

template <typename TEntry, typename THasKey>
bool TranslateFirstWithKey(const std::vector<std::unique_ptr<TEntry>>& list, THasKey hasKey,
                           std::string_view lang, std::string& trans) {
    // The first entry with the key decides alone. If two entries have ID 5 and the first has only
    // an FR text, a lookup in EN finds neither EN nor Def there and returns false, even if the
    // second entry has both.
    const auto entry = std::ranges::find_if(
        list, [&hasKey](const std::unique_ptr<TEntry>& candidate) { return hasKey(*candidate); });
    if (entry == list.end()) {
        trans.clear();
        return false;
    }
    const std::vector<Rlang_translation>& translations = (*entry)->translations;
    // The Def search runs only when lang is missing, and overwrites the text the first miss
    // emptied. A lang of "Def" is just searched twice.
    return FindTranslation(translations, lang, trans) ||
           FindTranslation(translations, FallbackLanguage, trans);
}

}  // namespace

std::unique_ptr<Titem_translation> Titem_translation::createme() {
    return std::make_unique<Titem_translation>();
}

void Titem_translation::additemtranslation(std::string_view lang, std::string_view trans) {
    // Adding a language twice keeps both texts, and lookups return the first one.
    translations.push_back({std::string(lang), std::string(trans)});
}

// No Def fallback here, unlike getitemtranslation.
bool Titem_translation::getitemtranslationbylang(std::string_view lang, std::string& trans) const {
    return FindTranslation(translations, lang, trans);
}

std::unique_ptr<Tgrillbytext_translation> Tgrillbytext_translation::createme() {
    return std::make_unique<Tgrillbytext_translation>();
}

void Tgrillbytext_translation::addgrillbytexttranslation(std::string_view lang,
                                                         std::string_view trans) {
    translations.push_back({std::string(lang), std::string(trans)});
}

bool Tgrillbytext_translation::getgrillbytexttranslationbylang(std::string_view lang,
                                                               std::string& trans) const {
    return FindTranslation(translations, lang, trans);
}

std::unique_ptr<Tmodifier_translation> Tmodifier_translation::createme() {
    return std::make_unique<Tmodifier_translation>();
}

void Tmodifier_translation::addmodifiertranslation(std::string_view lang, std::string_view trans) {
    translations.push_back({std::string(lang), std::string(trans)});
}

bool Tmodifier_translation::getmodifiertranslationbylang(std::string_view lang,
                                                         std::string& trans) const {
    return FindTranslation(translations, lang, trans);
}

Titem_translation& newitemtranslation(std::int32_t id_item, std::string_view name_item) {
    std::unique_ptr<Titem_translation> entry = Titem_translation::createme();
    entry->id_item = id_item;
    entry->name_item = name_item;
    // emplace_back returns the stored unique_ptr, and dereferencing it gives the entry the caller
    // goes on to fill.
    return *ItemTranslations.emplace_back(std::move(entry));
}

Tgrillbytext_translation& newgrillbytexttranslation(std::string_view id_grillbytext) {
    std::unique_ptr<Tgrillbytext_translation> entry = Tgrillbytext_translation::createme();
    entry->id_grillbytext = id_grillbytext;
    return *GrillByTextTranslations.emplace_back(std::move(entry));
}

Tmodifier_translation& newmodifiertranslation(std::int32_t id_modifier, std::int32_t qty_modifier) {
    std::unique_ptr<Tmodifier_translation> entry = Tmodifier_translation::createme();
    entry->id_modifier = id_modifier;
    entry->qty_modifier = qty_modifier;
    return *ModifierTranslations.emplace_back(std::move(entry));
}

bool getitemtranslation(std::int32_t id_item, std::string_view lang, std::string& trans) {
    return TranslateFirstWithKey(
        ItemTranslations,
        [id_item](const Titem_translation& entry) { return entry.id_item == id_item; }, lang,
        trans);
}

bool getgrillbytexttranslation(std::string_view id_grillbytext, std::string_view lang,
                               std::string& trans) {
    return TranslateFirstWithKey(
        GrillByTextTranslations,
        [id_grillbytext](const Tgrillbytext_translation& entry) {
            // Grill keys are compared with ==, so case and blanks count, unlike languages.
            return entry.id_grillbytext == id_grillbytext;
        },
        lang, trans);
}

bool getmodifiertranslation(std::int32_t id_modifier, std::int32_t qty_modifier,
                            std::string_view lang, std::string& trans) {
    return TranslateFirstWithKey(
        ModifierTranslations,
        [id_modifier, qty_modifier](const Tmodifier_translation& entry) {
            // One modifier ID with different quantities makes separate entries, each with its own
            // texts.
            return entry.id_modifier == id_modifier && entry.qty_modifier == qty_modifier;
        },
        lang, trans);
}

std::int32_t getitemidbyname(std::string_view name) {
    const auto found = std::ranges::find_if(
        ItemTranslations, [name](const std::unique_ptr<Titem_translation>& entry) {
            return entry->name_item == name;
        });
    // First match in catalogue order; the scan uses == on name_item, so case counts.
    return found == ItemTranslations.end() ? 0 : (*found)->id_item;
}
