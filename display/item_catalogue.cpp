/*
 * Rebuilds the catalogue data from data/plqitems.xml in the program folder. LoadItemCatalogue
 * first empties the three translation lists and resets the conversion table, then parses the file,
 * and returns false before adding anything when parsing fails. On success the document element
 * goes first to the conversion table loader, whose exceptions are logged and swallowed. Each child
 * of the document element then becomes at most one translation entry, chosen by its element name.
 * The clearing comes before the load, so a reload never leaves entries of the previous file ahead
 * of the new ones, where the first-match lookups would still find them.
 */
#include "item_catalogue.h"

#include <exception>
#include <string>
#include <string_view>

#include "conversion_table.h"
#include "debug_class.h"
#include "item_translation.h"
#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// A failure in the table must not cost the translations, which are built after it.
void BuildConversionTable(const TXmlNode& root) {
    // Every exception, standard or not, ends here as a line in the "Errors_" log, so
    // LoadItemCatalogue goes on and still returns true.
    try {
        LoadConversionTable(root);
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception in LoadConversionTable: ") + e.what());
    } catch (...) {
        V_LogFile("Errors_", "Unknown exception in LoadConversionTable");
    }
}

// One language text per attribute of the LName element: the attribute name is the language.
template <typename TEntry>
void AddLanguageTexts(TEntry& entry, void (TEntry::*add)(std::string_view, std::string_view),
                      const TXmlNode& names) {
    // Each attribute gives one text, so LName with Def and EN attributes adds two texts, one per
    // attribute in the order Attributes yields them.
    for (const TXmlNode& attribute : names.Attributes())
        (entry.*add)(attribute.NodeName(), attribute.Text());
}

void AddTranslations(const TXmlNode& node) {
    const TXmlNode names = FindChildNode(node, "LName");
    // A child without an LName element adds no entry at all, even when it is an Item, so its ID
    // then has no translation.
    if (!names)
        return;
    const std::string name = node.NodeName();
    // Element names go through SameText, the comparison the language codes use, and a name other
    // than Item, GrillByText or Modifier adds nothing.
    if (SameText(name, "Item")) {
        // An Item without ID gets -1, which GetTranslationByLangandID never looks up. The name
        // comes from the Item's own LName attribute, not from the LName child, and is what
        // getitemidbyname matches.
        Titem_translation& entry =
            newitemtranslation(GetAttributeInt(node, "ID", -1),
                               GetAttributeValueFromNodeCaseUnsensitive(node, "LName", ""));
        AddLanguageTexts(entry, &Titem_translation::additemtranslation, names);
    } else if (SameText(name, "GrillByText")) {
        Tgrillbytext_translation& entry =
            newgrillbytexttranslation(GetAttributeValueFromNodeCaseUnsensitive(node, "ID", ""));
        AddLanguageTexts(entry, &Tgrillbytext_translation::addgrillbytexttranslation, names);
    } else if (SameText(name, "Modifier")) {
        // Missing ID or ModifiedQty attributes become 0, and a lookup must match both numbers.
        Tmodifier_translation& entry = newmodifiertranslation(
            GetAttributeInt(node, "ID", 0), GetAttributeInt(node, "ModifiedQty", 0));
        AddLanguageTexts(entry, &Tmodifier_translation::addmodifiertranslation, names);
    }
}

}  // namespace

bool LoadItemCatalogue(const TDebugClass* MyDebug) {
    // Stale entries would win every lookup, since lookups take the first entry with a key, so all
    // three lists are emptied before the file is read.
    ItemTranslations.clear();
    GrillByTextTranslations.clear();
    ModifierTranslations.clear();
    InitConversionTable();

    TXmlDocument catalogue = MyCoDOMDocument::Create();
    std::string errorText;
    // A non-zero result means the file could not be loaded or parsed, and the lists and table then
    // stay as cleared above.
    if (LoadXMLDocument(ResolvePath(ProgramFolder(), "data/plqitems.xml"), catalogue, errorText) !=
        0) {
        if (MyDebug != nullptr)
            MyDebug->DebugLog("PLQItems.XML not found - Tray will be deactivated", 2);
        return false;
    }
    const TXmlNode root = catalogue.DocumentElement();
    // The table is built before the translations, and its failures are absorbed inside, so the
    // loop below always runs on a parsed document.
    BuildConversionTable(root);
    // Entries are appended in the catalogue's order, which decides which duplicate wins a lookup.
    for (const TXmlNode& node : GetChildNodes(root))
        AddTranslations(node);
    return true;
}
