/*
 * Reads a program XML file, picks the group for the display type and that group's templates,
 * numbers those templates, then chooses the skin entry in force now and loads that skin's
 * config.xml from the program folder. ReadProgramFile drives the path: file load,
 * FindProgramGroup, NumberTemplates, ChooseSkinEntry, SkinIDOf and LoadSkinDocument, each feeding
 * its result to the next. LoadFallbackSkinWhenMissing stands apart and fills in skin folder 100
 * when a caller has no skin document or one without a root.
 */
#include "program_file.h"

#include "clock.h"
#include "date_utils.h"
#include "file_search.h"
#include "log_file.h"
#include "paths.h"
#include "plain_file_name.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

// Default for both the setting read and the id attribute reads, so a value missing from one source
// stays -1 and the next source gets tried.
constexpr std::int32_t NoProgramType = -1;

// The ZuvType whose Default is "1" wins, and the first child is used only when that lookup gives
// -1; e.g. children with id 3 and id 5, the second marked Default "1", give 5.
std::int32_t ProgramTypeFromZuvTypes(const TXmlNode& zuvTypes) {
    std::int32_t programType = GetAttributeInt(
        FindChildByAttribute(zuvTypes, "ZuvType", "Default", "1"), "id", NoProgramType);
    if (programType == NoProgramType)
        programType = GetAttributeInt(zuvTypes.FirstChild(), "id", NoProgramType);
    return programType;
}

// The [General] ProgramType setting takes precedence. ZuvTypes is read only when the setting is
// absent and ZuvTypes has a first child, so with neither the result stays -1.
std::int32_t ProgramTypeOf(const TXmlNode& programRoot) {
    std::int32_t programType = ReadSettingInteger("General", "ProgramType", NoProgramType);
    const TXmlNode zuvTypes = FindChildNode(programRoot, "ZuvTypes");
    if (programType == NoProgramType && zuvTypes.FirstChild())
        programType = ProgramTypeFromZuvTypes(zuvTypes);
    return programType;
}

// An entry with an id attribute gives that id as written. Otherwise the first skin folder found on
// disk supplies it.
std::string SkinIDOf(const TXmlNode& skinEntry) {
    if (HasAttribute(skinEntry, "id"))
        return GetAttributeValueFromNodeCaseUnsensitive(skinEntry, "id", "");
    return GetFirstSkinID();
}

// E.g. id "100" gives <program folder>skins/skin_100/ after normalization; the trailing slash lets
// callers append config.xml directly.
std::string SkinFolder(std::string_view skinID) {
    return NormalizePath(ProgramFolder() + "skins/skin_" + std::string(skinID) + "/");
}

}  // namespace

// A missing element counts as outside the window, so a caller that treats "no Calendar" as
// "always" must test for the element first, as IsTemplateActiveNow does.
bool CalendarContains(const TXmlNode& calendar, TDateTime now) {
    if (!calendar)
        return false;
    return IsDateInSchedule(GetAttributeValueFromNodeCaseUnsensitive(calendar, "datestart", ""),
                            GetAttributeValueFromNodeCaseUnsensitive(calendar, "datestop", ""),
                            GetAttributeInt(calendar, "dow", 255), now);
}

// Root names are compared with SameText. Any root other than Group or Program yields a default
// TProgramGroup: null Group and type -1.
TProgramGroup FindProgramGroup(const TXmlDocument& program) {
    const TXmlNode root = program.DocumentElement();
    const std::string rootName = root.NodeName();
    if (SameText(rootName, "Group"))
        return {root, NoProgramType};
    if (!SameText(rootName, "Program"))
        return {};

    TProgramGroup group;
    group.ProgramType = ProgramTypeOf(root);
    // The type is matched as its decimal text, so an unresolved type searches for a Group whose
    // zuvtype is "-1".
    const TXmlNode groups = FindChildNode(FindChildNode(root, "ExportGroup"), "Groups");
    group.Group =
        FindChildByAttribute(groups, "Group", "zuvtype", std::to_string(group.ProgramType));
    return group;
}

// position advances for every child visited, element or not, so IDs follow document order with
// gaps. E.g. a comment followed by two templates gives IDs 101 and 102, and IDs already present
// are kept.
void NumberTemplates(const TXmlNode& templates) {
    int position = 0;
    for (const TXmlNode child : GetElementChildNodes(templates)) {
        if (child.NodeType() == TXmlNodeType::Element)
            SetAttributeIfEmpty(child, "ID", std::to_string(100 + position));
        ++position;
    }
}

// Each variable is overwritten as the loop goes on, so the last match of each kind is kept, and a
// calendar match beats a default wherever it sits. Because of the else, a default entry's Calendar
// is never checked.
TXmlNode ChooseSkinEntry(const TXmlNode& skins, TDateTime now) {
    TXmlNode defaultSkin;
    TXmlNode calendarSkin;
    for (const TXmlNode entry : GetElementChildNodes(skins)) {
        if (entry.NodeType() != TXmlNodeType::Element)
            continue;
        if (GetAttributeInt(entry, "isdefault", 0) == 1)
            defaultSkin = entry;
        else if (CalendarContains(FindChildNode(entry, "Calendar"), now))
            calendarSkin = entry;
    }
    return calendarSkin ? calendarSkin : defaultSkin;
}

// Returns at the first listed folder that holds a config.xml. Names matched by skin_* contain an
// underscore, e.g. skin_100 gives "100" and skin_x_1234567 gives "12345".
std::string GetFirstSkinID() {
    const std::string skinsFolder = ProgramFolder() + "skins/";
    for (const TSearchRec& entry : FindEntries(skinsFolder + "skin_*")) {
        if (!FileExists(skinsFolder + entry.Name + "/config.xml"))
            continue;
        const std::size_t underscore = entry.Name.rfind('_');
        return entry.Name.substr(underscore + 1, 5);
    }
    return {};
}

// The identifier is checked before it is joined into a path, and the refusal goes to both the
// error file and the controller log with PrintableName for the echoed text. Every failure returns
// an empty TSkinDocument, and SkinGraphDir is set only after the document has loaded.
TSkinDocument LoadSkinDocument(std::string_view skinID, const TControllerLog& log) {
    if (!IsPlainFileName(skinID)) {
        V_LogFile("Errors_", "Skin id refused, it must name a folder inside skins: [" +
                                 PrintableName(skinID) + "]");
        log("Failed to load skin in container: " + ProgramFolder() + "skins/skin_" +
                PrintableName(skinID) + "/config.xml",
            1);
        return {};
    }
    const std::string folder = SkinFolder(skinID);
    const std::string configFile = folder + "config.xml";
    TSkinDocument skin{MyCoDOMDocument::Create(), {}};
    std::string error;
    // A non-zero return means failure. The loader's error text is not used here; only the path is
    // logged.
    if (LoadXMLDocument(configFile, skin.FXMLSkin, error) != 0) {
        log("Failed to load skin in container: " + configFile, 1);
        return {};
    }
    skin.SkinGraphDir = folder;
    log("Skin loaded successfully in container.", 1);
    return skin;
}

// Returns at once when a document with a root exists, and a null document is replaced by a new one
// before loading. The load result is ignored, so SkinGraphDir points at skin_100 even when its
// config.xml did not load.
void LoadFallbackSkinWhenMissing(TXmlDocument& FXMLSkin, std::string& SkinGraphDir) {
    if (FXMLSkin && FXMLSkin.DocumentElement())
        return;
    if (!FXMLSkin)
        FXMLSkin = MyCoDOMDocument::Create();
    const std::string folder = SkinFolder("100");
    std::string error;
    LoadXMLDocument(folder + "config.xml", FXMLSkin, error);
    SkinGraphDir = folder;
}

// ProgramFileRead is set as soon as the XML loads, before any group is looked up, so a readable
// file without a matching group still counts as read.
TProgramLoad ReadProgramFile(std::string_view AXMLFile, const TControllerLog& log) {
    TProgramLoad load;
    TXmlDocument program = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(AXMLFile, program, error) != 0) {
        load.ReadFailure = "Error reading XML program file: " + error;
        V_LogFile("Errors_", load.ReadFailure);
        return load;
    }
    load.ProgramFileRead = true;

    const TProgramGroup group = FindProgramGroup(program);
    load.ProgramType = group.ProgramType;
    load.FXMLTemplates = FindChildNode(group.Group, "Templates");
    NumberTemplates(load.FXMLTemplates);
    load.SkinID = SkinIDOf(ChooseSkinEntry(FindChildNode(group.Group, "Skins"), Clock().Now()));
    load.Skin = LoadSkinDocument(load.SkinID, log);
    return load;
}
