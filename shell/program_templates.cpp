/*
 * Decides which template and daypart of the program's Templates element apply now, and feeds their
 * slide and side-bar images to the slide show engine and each side bar. ReloadTemplateAndDaypart
 * drives it: GetTemplateID sets MainTemplateNode and the blackout window, LoadTemplateLibrary
 * hands the Library to the avatar controller, and GetDayPartID picks the daypart from the site
 * file or the template's times and calls ProcessDaypart on it. For each daypart a
 * data/template_<id>.xml override can replace the images node. A rotation is rebuilt only when the
 * node's XML text changes, and the node and its source file are kept for FileOfNodeInForce.
 */
#include "program_templates.h"

#include <array>
#include <string>
#include <utility>

#include "avatar_controller.h"
#include "blackout.h"
#include "clock.h"
#include "date_utils.h"
#include "log_file.h"
#include "paths.h"
#include "pelk_types.h"
#include "plain_file_name.h"
#include "program_file.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"

namespace {

std::string Attribute(const TXmlNode& node, std::string_view name, std::string_view def = "") {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, def);
}

// Guards the loops, which also meet non-element nodes; the name comparison uses SameText.
bool IsElementNamed(const TXmlNode& node, std::string_view name) {
    return node.NodeType() == TXmlNodeType::Element && SameText(node.NodeName(), name);
}

// Lets the site file's weekday be checked against the template: both must hold the same number of
// Daypart elements.
std::size_t CountDayparts(const TXmlNode& parent) {
    std::size_t count = 0;
    for (const TXmlNode child : GetElementChildNodes(parent))
        count += IsElementNamed(child, "Daypart") ? 1 : 0;
    return count;
}

std::string DataFile(std::string_view name) {
    return ProgramFolder() + "data/" + std::string(name);
}

// The root of an optional file of "data\"; null when it is missing or does not load.
TXmlNode LoadOptionalDataFile(std::string_view name) {
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(DataFile(name), document, error) != 0)
        return {};
    return document.DocumentElement();
}

// The weekday element of a site file: today's when DOWactive is 1, else "MON" for every day.
TXmlNode WeekdayEntry(const TXmlNode& root, TDateTime now) {
    static constexpr std::array<std::string_view, 7> WeekdayNames = {"MON", "TUE", "WED", "THU",
                                                                     "FRI", "SAT", "SUN"};
    const bool perWeekday = GetAttributeInt(root, "DOWactive", 0) == 1;
    // The table index subtracts 1, so IsoDayOfWeek's 1 to 7 maps to MON to SUN; e.g. 3 gives WED.
    return FindChildNode(root, perWeekday ? WeekdayNames[IsoDayOfWeek(now) - 1] : "MON");
}

// No defaults are supplied here, unlike IsTemplateActiveNow, which uses "0" and "2400" for missing
// bounds.
bool DaypartHoldsNow(const TXmlNode& daypart, TDateTime now) {
    return IsTimeInRange(Attribute(daypart, "timestart"), Attribute(daypart, "timestop"), now);
}

// An SSVImages child takes precedence over a Banner of type zuv_ssv.
TXmlNode SSVImagesNodeOf(const TXmlNode& daypart) {
    if (TXmlNode images = FindChildNode(daypart, "SSVImages"))
        return images;
    return FindChildByAttribute(daypart, "Banner", "type", "zuv_ssv");
}

// A template's daypart names a side bar's images by its ID first, then by a Banner's type.
TXmlNode SidebarImagesNodeOf(const TXmlNode& daypart, std::string_view name) {
    if (TXmlNode images = FindChildByAttribute(daypart, "SidebarImages", "ID", name))
        return images;
    if (TXmlNode banner = FindChildByAttribute(daypart, "Banner", "type", name))
        return banner;
    // Last resort: a SidebarImages of any ID, so one unnamed list can serve every side bar.
    return FindChildNode(daypart, "SidebarImages");
}

// E.g. template 7 gives template_7.xml, looked up under data/.
std::string OverrideFileName(std::int32_t templateID) {
    return "template_" + std::to_string(templateID) + ".xml";
}

// The override file is loaded again on every call, and its root is searched for the Daypart whose
// id is the daypart ID in decimal text.
TXmlNode OverrideDaypart(std::int32_t templateID, std::int32_t daypartID) {
    const TXmlNode root = LoadOptionalDataFile(OverrideFileName(templateID));
    return FindChildByAttribute(root, "Daypart", "id", std::to_string(daypartID));
}

nlohmann::ordered_json BannerEntry(std::string_view fileName, std::string_view path) {
    return {{"SIDEBARName", fileName}, {"SIDEBARImage", path}};
}

// The push banners a daypart offers the side bar: the existing files of its PushBanner
// element, or without one the side bar's library.
nlohmann::ordered_json PushBannersOf(const TXmlNode& daypart, const TSlideImages& sidebar) {
    // The PushBanner is matched by ID first, then by type, both against the side bar's name.
    // Without a PushBanner, the side bar's current library is copied as it is.
    TXmlNode pushBanner = FindChildByAttribute(daypart, "PushBanner", "ID", sidebar.Name);
    if (!pushBanner)
        pushBanner = FindChildByAttribute(daypart, "PushBanner", "type", sidebar.Name);

    nlohmann::ordered_json library = nlohmann::ordered_json::array();
    if (pushBanner) {
        for (const TXmlNode image : GetChildNodes(pushBanner)) {
            if (!IsElementNamed(image, "Image"))
                continue;
            const std::string fileName = Attribute(image, "filename");
            // Each filename is checked as a plain name before it is joined to the banners folder,
            // and files that do not exist are dropped without a log line.
            if (!IsPlainFileName(fileName)) {
                V_LogFile("Errors_",
                          "Push banner file name refused, it must name a file of the banners "
                          "folder: [" +
                              PrintableName(fileName) + "]");
                continue;
            }
            const std::string path = BannerFilePath(fileName);
            if (FileExists(path))
                library.push_back(BannerEntry(fileName, path));
        }
    } else {
        for (const TMySlides& slide : sidebar.SlidesLibrary)
            library.push_back(BannerEntry(slide.SIDEBARName, slide.SIDEBARImage));
    }
    // E.g. {"id":"left","library":[{"SIDEBARName":"a.png","SIDEBARImage":"<path>"}]}; ordered_json
    // keeps this key order.
    return {{"id", sidebar.Name}, {"library", std::move(library)}};
}

}  // namespace

// A Calendar that excludes today rules the template out at once. Without a Calendar only the
// dayparts decide, and a template with no Daypart is never active.
bool IsTemplateActiveNow(const TXmlNode& aTemplate, TDateTime now) {
    const TXmlNode calendar = FindChildNode(aTemplate, "Calendar");
    if (calendar && !CalendarContains(calendar, now))
        return false;
    for (const TXmlNode daypart : GetElementChildNodes(FindChildNode(aTemplate, "Dayparts"))) {
        if (IsElementNamed(daypart, "Daypart") &&
            IsTimeInRange(Attribute(daypart, "timestart", "0"),
                          Attribute(daypart, "timestop", "2400"), now)) {
            return true;
        }
    }
    return false;
}

TXmlNode GetOverrideSSVImagesNode(std::int32_t templateID, std::int32_t daypartID) {
    return SSVImagesNodeOf(OverrideDaypart(templateID, daypartID));
}

TXmlNode GetOverrideSidebarImagesNode(std::int32_t templateID, std::int32_t daypartID,
                                      std::string_view name) {
    // Unlike the program's own lookup, here any SidebarImages beats a Banner whose type is the
    // name.
    const TXmlNode daypart = OverrideDaypart(templateID, daypartID);
    if (TXmlNode images = FindChildByAttribute(daypart, "SidebarImages", "ID", name))
        return images;
    if (TXmlNode images = FindChildNode(daypart, "SidebarImages"))
        return images;
    return FindChildByAttribute(daypart, "Banner", "type", name);
}

TProgramTemplates::TProgramTemplates(TSSVEngine& ssvEngine, TSidebarList& sidebars,
                                     TBlackOut& blackOut, TControllerLog log)
    : FSSVEngine(ssvEngine), FSidebars(sidebars), FBlackOut(blackOut), Log(std::move(log)) {}

std::int32_t TProgramTemplates::GetTemplateID() {
    if (!FXMLTemplates) {
        V_LogFile("Errors_", "GetTemplateID called with FXMLTemplates nil.");
        return 0;
    }
    const TDateTime now = Clock().Now();
    TXmlNode defaultTemplate;
    TXmlNode activeTemplate;
    // The last match of each kind wins, and an active non-default template beats any default. A
    // default template is never tested for activity.
    for (const TXmlNode candidate : GetElementChildNodes(FXMLTemplates)) {
        if (!IsElementNamed(candidate, "Template"))
            continue;
        if (GetAttributeInt(candidate, "isdefault", 0) == 1)
            defaultTemplate = candidate;
        else if (IsTemplateActiveNow(candidate, now))
            activeTemplate = candidate;
    }
    // With neither kind found, MainTemplateNode becomes null.
    MainTemplateNode = activeTemplate ? activeTemplate : defaultTemplate;
    // Runs after MainTemplateNode is assigned, so the Blackout fallback reads the newly chosen
    // template.
    SetBlackOutWindow(now);
    return GetAttributeInt(MainTemplateNode, "id", 0);
}

void TProgramTemplates::SetBlackOutWindow(TDateTime now) {
    // The site file's Blackout for the weekday beats the template's. With neither, the previous
    // start and stop are kept, not cleared.
    TXmlNode blackout =
        FindChildNode(WeekdayEntry(LoadOptionalDataFile("blackout.xml"), now), "Blackout");
    if (!blackout)
        blackout = FindChildNode(MainTemplateNode, "Blackout");
    if (!blackout)
        return;
    FBlackOut.BlackOutStart = Attribute(blackout, "Timestart");
    FBlackOut.BlackOutStop = Attribute(blackout, "Timestop");
}

// Must follow GetTemplateID so that the Library comes from the new template. The avatar controller
// is optional and is skipped when absent.
void TProgramTemplates::LoadTemplateLibrary() {
    MainLibraryNode = FindChildNode(MainTemplateNode, "Library");
    if (TAvatarController* avatars = AvatarController())
        avatars->LoadImagesFromNode(MainLibraryNode);
}

std::int32_t TProgramTemplates::GetDayPartID() {
    Log("Start GetDayPartID ", 5);
    const TDateTime now = Clock().Now();
    std::int32_t result = 0;
    // When the site file applies, its result returns early; otherwise the template's own times
    // decide.
    if (DaypartFromSiteFile(now, result))
        return result;
    result = DaypartFromTemplate(now);
    Log("End GetDayPartID " + std::to_string(result), 5);
    return result;
}

bool TProgramTemplates::DaypartFromSiteFile(TDateTime now, std::int32_t& result) {
    const std::string fileName = DataFile("dayparts.xml");
    if (!FileExists(fileName))
        return false;
    TXmlDocument document = MyCoDOMDocument::Create();
    std::string error;
    if (LoadXMLDocument(fileName, document, error) != 0) {
        V_LogFile("Errors_", "There was an error loading dayparts local override file: " + error);
        return false;
    }
    const TXmlNode weekday = WeekdayEntry(document.DocumentElement(), now);
    const TXmlNode templateDayparts = FindChildNode(MainTemplateNode, "Dayparts");
    // A missing weekday or a differing Daypart count falls back to the template's times. Once the
    // file applies, true is returned even when no daypart holds now, leaving result 0.
    if (!weekday || CountDayparts(weekday) != CountDayparts(templateDayparts))
        return false;

    result = 0;
    // Every daypart that holds now is processed in order, so with overlapping ranges the last one
    // stays in force.
    for (const TXmlNode daypart : GetElementChildNodes(weekday)) {
        if (!IsElementNamed(daypart, "Daypart") || !DaypartHoldsNow(daypart, now))
            continue;
        result = GetAttributeInt(daypart, "ID", 0);
        // The site file supplies only times and IDs. The images come from the template's Daypart
        // with the same id.
        MainDaypartNode =
            FindChildByAttribute(templateDayparts, "Daypart", "id", std::to_string(result));
        ProcessDaypart(MainDaypartNode, result);
    }
    return true;
}

std::int32_t TProgramTemplates::DaypartFromTemplate(TDateTime now) {
    std::int32_t result = 0;
    TXmlNode reference;
    std::string referenceStart;
    bool uniform = true;
    int position = 0;
    for (const TXmlNode daypart :
         GetElementChildNodes(FindChildNode(MainTemplateNode, "Dayparts"))) {
        // position counts every child, so a missing ID is filled with the zero-based position in
        // the in-memory document; e.g. a third child without ID gets "2".
        const int index = position++;
        if (!IsElementNamed(daypart, "Daypart"))
            continue;
        SetAttributeIfEmpty(daypart, "ID", std::to_string(index));
        const std::string timeStart = Attribute(daypart, "timestart");
        const std::string timeStop = Attribute(daypart, "timestop");
        // The first daypart with a non-empty timestart becomes the reference; one with an empty
        // start is taken only until a later daypart replaces it.
        if (referenceStart.empty()) {
            reference = daypart;
            referenceStart = timeStart;
        }
        // uniform stays true only when every start and stop equal the reference start; e.g. every
        // daypart with timestart and timestop both "0600".
        if (timeStart != referenceStart || timeStop != referenceStart)
            uniform = false;
        // Each daypart holding now is processed in turn, so with overlaps the last one leaves its
        // ID and nodes in force.
        if (IsTimeInRange(timeStart, timeStop, now)) {
            result = GetAttributeInt(daypart, "ID", 0);
            MainDaypartNode = daypart;
            ProcessDaypart(daypart, result);
        }
    }
    // Dayparts that all share one point in time select the first of them.
    if (uniform && reference) {
        result = GetAttributeInt(reference, "ID", 0);
        MainDaypartNode = reference;
        ProcessDaypart(reference, result);
    }
    return result;
}

// The template id for override lookups comes from CurrentTemplateID, which
// ReloadTemplateAndDaypart assigns before GetDayPartID.
void TProgramTemplates::ProcessDaypart(const TXmlNode& daypartNode, std::int32_t daypartID) {
    ProcessSSVImages(daypartNode, CurrentTemplateID, daypartID);
    ProcessSidebarImages(daypartNode, CurrentTemplateID, daypartID);
}

void TProgramTemplates::ProcessSSVImages(const TXmlNode& daypartNode, std::int32_t templateID,
                                         std::int32_t daypartID) {
    TXmlNode node = SSVImagesNodeOf(daypartNode);
    // The rotation is emptied and the remembered node and file are cleared, so the next daypart
    // with slides is loaded without comparison.
    if (!node) {
        V_LogFile("Errors_",
                  "SSVImages Node not found in ProcessSSVImages procedure, for template ID=" +
                      std::to_string(templateID));
        MainSSVImagesNode = {};
        MainSSVImagesFile.clear();
        FSSVEngine.ResetSlides();
        return;
    }
    std::string file = FProgramFile;
    // An override replaces the node only when the program's daypart has slides of its own, and the
    // recorded file follows the node's source.
    if (TXmlNode override = GetOverrideSSVImagesNode(templateID, daypartID)) {
        node = std::move(override);
        file = DataFile(OverrideFileName(templateID));
    }
    // The texts are compared with SameText. A null MainSSVImagesNode, as ReloadTemplateAndDaypart
    // leaves it, always triggers a reload.
    if (!MainSSVImagesNode || !SameText(MainSSVImagesNode.Xml(), node.Xml())) {
        MainSSVImagesNode = node;
        MainSSVImagesFile = std::move(file);
        FSSVEngine.ReloadSlidesFromXML(node);
    }
}

void TProgramTemplates::ProcessSidebarImages(const TXmlNode& daypartNode, std::int32_t templateID,
                                             std::int32_t daypartID) {
    Log("ProcessSidebarImages for " + std::to_string(FSidebars.size()) + " sidebars", 5);
    FPushBanners = nlohmann::ordered_json::array();
    // Both lists are resized to the current side-bar count on each call, so the indexed access
    // below stays in range after the side bars change.
    MainSidebarImagesNodes.resize(FSidebars.size());
    MainSidebarImagesFiles.resize(FSidebars.size());
    for (std::size_t index = 0; index < FSidebars.size(); ++index) {
        ProcessSidebar(daypartNode, templateID, daypartID, index);
        FPushBanners.push_back(PushBannersOf(daypartNode, *FSidebars[index]));
    }
}

void TProgramTemplates::ProcessSidebar(const TXmlNode& daypartNode, std::int32_t templateID,
                                       std::int32_t daypartID, std::size_t index) {
    TSlideImages& sidebar = *FSidebars[index];
    TXmlNode node = SidebarImagesNodeOf(daypartNode, sidebar.Name);
    // The slot is cleared but its file entry is left; FileOfNodeInForce cannot return that entry
    // because the slot's node is null. Push banners are still built for this side bar.
    if (!node) {
        V_LogFile("Errors_",
                  "SidebarImages Node not found in ProcessSidebarImages procedure, for template "
                  "ID=" +
                      std::to_string(templateID));
        MainSidebarImagesNodes[index] = {};
        sidebar.ResetSidebars();
        return;
    }
    std::string file = FProgramFile;
    if (TXmlNode override = GetOverrideSidebarImagesNode(templateID, daypartID, sidebar.Name)) {
        node = std::move(override);
        file = DataFile(OverrideFileName(templateID));
    }
    // pass '1' marks a first load of the slot and '2' a change of content. It appears only in the
    // log text.
    const TXmlNode& inForce = MainSidebarImagesNodes[index];
    if (!inForce)
        ReloadSidebar(index, node, std::move(file), '1');
    else if (!SameText(inForce.Xml(), node.Xml()))
        ReloadSidebar(index, node, std::move(file), '2');
}

// The library is reloaded from the whole template node every time the rotation is, and both
// reloads are logged at level 3 with the full XML.
void TProgramTemplates::ReloadSidebar(std::size_t index, const TXmlNode& imagesNode,
                                      std::string file, char pass) {
    TSlideImages& sidebar = *FSidebars[index];
    MainSidebarImagesNodes[index] = imagesNode;
    MainSidebarImagesFiles[index] = std::move(file);
    sidebar.ReloadSidebarFromXML(imagesNode);
    Log(std::string("Load SidebarImages") + pass + " for " + std::to_string(index) +
            " XML:" + imagesNode.Xml(),
        3);
    sidebar.ReloadLibraryFromXML(MainTemplateNode);
    Log(std::string("Load SidebarLibrary") + pass + " for " + std::to_string(index) +
            " XML:" + MainTemplateNode.Xml(),
        3);
}

// Nodes are compared with ==, not by XML text. The slides node is checked before the side bars,
// and the size check covers a files list shorter than the nodes list.
std::string TProgramTemplates::FileOfNodeInForce(const TXmlNode& node) const {
    if (!node)
        return {};
    if (node == MainSSVImagesNode)
        return MainSSVImagesFile;
    for (std::size_t index = 0; index < MainSidebarImagesNodes.size(); ++index) {
        if (node == MainSidebarImagesNodes[index] && index < MainSidebarImagesFiles.size())
            return MainSidebarImagesFiles[index];
    }
    return {};
}

// Clearing MainSSVImagesNode forces the slide show to be rebuilt even when its text is unchanged,
// while side bars are rebuilt only on changed content. The order matters: the library and the
// daypart read MainTemplateNode and CurrentTemplateID as set by the steps before them.
void TProgramTemplates::ReloadTemplateAndDaypart() {
    MainSSVImagesNode = {};
    CurrentTemplateID = GetTemplateID();
    LoadTemplateLibrary();
    CurrentDaypartID = GetDayPartID();
}
