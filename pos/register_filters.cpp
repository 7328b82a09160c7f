/*
 * Loads one display's register and POD-type filters from the program folder's pnlref.xml into the
 * globals declared beside it, and answers lookups against them. LoadRegisterFilters resets the
 * document, printer and version, parses the file, picks the ZUV element by ID, and hands the
 * element that holds the lists to ReadEnabledRegisters and ReadDisabledPODTypes. Those append
 * through AddRegisterFilter and push_back without clearing first, so a caller that wants a fresh
 * set calls ClearRegisterFilters before loading.
 */
#include "register_filters.h"

#include <algorithm>
#include <string>

#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

std::vector<RRegisterFilter> RegisterFilters;
std::vector<std::int32_t> DisabledPODTypeIDs;
int PnlRefVersion = 1;
int ZUVType = 1;
TXmlDocument PnlRefDocument;
TXmlNode PnlRefPrinter;

namespace {

constexpr std::string_view LogCategory = "pelk";

// The elements among the node's children whose name matches, in document order.
template <typename Visit>
void ForEachChildElement(const TXmlNode& parent, std::string_view name, Visit visit) {
    // A null parent, such as a list element the file lacks, visits nothing, so the list adds no
    // entries.
    if (!parent)
        return;
    for (const TXmlNode& child : parent.ChildNodes()) {
        if (child.NodeType() == TXmlNodeType::Element && SameText(child.NodeName(), name))
            visit(child);
    }
}

// Where the filter lists lie for this file version: in the display's element for version 1,
// in its POS child from version 2 on, nowhere below 1.
TXmlNode FilterListsParent(const TXmlNode& zuv, int version) {
    if (version < 1)
        return {};
    if (version == 1)
        return zuv;
    // A version-2 file whose display has no POS child gives a null node, and both readers then add
    // nothing.
    return FindChildNode(zuv, "POS");
}

int ReadEnabledRegisters(const TXmlNode& listsParent) {
    int added = 0;
    ForEachChildElement(
        FindChildNode(listsParent, "EnabledRegisters"), "Register", [&](const TXmlNode& entry) {
            // A missing ID reads as 0, which IsRegisterEnabled takes as any register; a missing IP
            // reads as empty, which it takes as any address.
            const std::int32_t id = GetAttributeInt(entry, "ID", 0);
            const std::string ip = GetAttributeValueFromNodeCaseUnsensitive(entry, "IP", "");
            V_LogFile(LogCategory,
                      "adding new filter for POS ID= " + std::to_string(id) + ", IP = " + ip);
            AddRegisterFilter(id, ip);
            ++added;
        });
    return added;
}

void ReadDisabledPODTypes(const TXmlNode& listsParent) {
    ForEachChildElement(FindChildNode(listsParent, "DisabledPODTypes"), "PODType",
                        [](const TXmlNode& entry) {
                            // A PODType entry without an ID is stored as -1.
                            DisabledPODTypeIDs.push_back(GetAttributeInt(entry, "ID", -1));
                        });
}

}  // namespace

void ClearRegisterFilters() {
    RegisterFilters.clear();
    DisabledPODTypeIDs.clear();
}

int LoadRegisterFilters(std::int32_t ZuvId) {
    // These are reset before every early return. A missing or unreadable file therefore leaves the
    // document and printer null and the version 1. ZUVType is not reset here.
    PnlRefDocument = TXmlDocument();
    PnlRefPrinter = TXmlNode();
    PnlRefVersion = 1;

    const std::string fileName = ResolvePath(ProgramFolder(), "pnlref.xml");
    if (!FileExists(fileName))
        return 0;
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string errorText;
    if (LoadXMLDocument(fileName, document, errorText) != 0) {
        V_LogFile(LogCategory, "Error loading pnlref.xml file with message:" + errorText);
        return 0;
    }
    PnlRefDocument = document;
    const TXmlNode root = document.DocumentElement();
    // This is read before the ZUV lookup, so the version stays set even when no element matches
    // ZuvId.
    PnlRefVersion = GetAttributeInt(root, "Version", 1);

    const TXmlNode zuv = FindChildByAttribute(root, "ZUV", "ID", std::to_string(ZuvId));
    if (!zuv)
        return 0;
    ZUVType = GetAttributeInt(zuv, "ZUVType", 1);
    // Any other value, 0 or 3 for example, falls back to 1.
    if (ZUVType != 1 && ZUVType != 2)
        ZUVType = 1;
    if (PnlRefVersion >= 2) {
        const std::int32_t printerId = GetAttributeInt(zuv, "PrinterID", 0);
        // When PrinterID is 0 or absent, PnlRefPrinter stays null.
        if (printerId != 0)
            PnlRefPrinter = FindChildByAttribute(root, "Printer", "ID", std::to_string(printerId));
    }

    const TXmlNode listsParent = FilterListsParent(zuv, PnlRefVersion);
    // Example: a version-2 file whose display has POS/EnabledRegisters with two Register entries
    // returns 2, whatever the POD types.
    const int added = ReadEnabledRegisters(listsParent);
    ReadDisabledPODTypes(listsParent);
    return added;
}

void AddRegisterFilter(std::int32_t ID, std::string_view Ip) {
    RegisterFilters.push_back({ID, std::string(Ip)});
}

bool IsRegisterEnabled(std::int32_t ID, std::string_view Ip) {
    // With no filters every register passes, and nothing is logged.
    if (RegisterFilters.empty())
        return true;
    V_LogFile(LogCategory, "IsRegisterEnabled arguments: POS ID =" + std::to_string(ID) +
                               ", IP= " + std::string(Ip));
    for (std::size_t i = 0; i < RegisterFilters.size(); ++i) {
        const RRegisterFilter& entry = RegisterFilters[i];
        V_LogFile(LogCategory, "POSfilter[" + std::to_string(i) +
                                   "]: ID = " + std::to_string(entry.ID) + ", IP = " + entry.Ip);
        if (entry.ID != 0 && entry.ID != ID)
            continue;
        // An entry whose ID fits but whose address differs does not end the search; a later entry
        // may still match.
        if (entry.Ip.empty() || entry.Ip == Ip)
            return true;
    }
    return false;
}

bool IsPODTypeDisabled(std::int32_t PODType) {
    return std::find(DisabledPODTypeIDs.begin(), DisabledPODTypeIDs.end(), PODType) !=
           DisabledPODTypeIDs.end();
}
