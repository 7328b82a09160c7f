#pragma once

// Templates, dayparts and libraries: which template of the program is in force, which of its
// dayparts, and what they put on the slide show and the side bars. Three optional files of
// "data\" override a template locally: blackout.xml (the blackout window), dayparts.xml (the
// daypart times) and template_<id>.xml (the slides and side-bar images of a daypart).
//
// Owned by the screen controller and used on the GUI thread only, at every program load and
// from the minute handler. The web routes read the fields through the GUI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller_log.h"
#include "date_time.h"
#include "sidebar_images.h"
#include "xml_document.h"

class TBlackOut;
class TSSVEngine;

// A template is active when today lies in its Calendar window (when it has one) and one of its
// Dayparts holds the present time (timestart defaulting to "0", timestop to "2400").
bool IsTemplateActiveNow(const TXmlNode& aTemplate, TDateTime now);

// From "data\template_<templateID>.xml", the Daypart whose id is daypartID: its SSVImages, else
// its Banner of type "zuv_ssv". Null without file, daypart or node.
TXmlNode GetOverrideSSVImagesNode(std::int32_t templateID, std::int32_t daypartID);
// From the same daypart: the SidebarImages whose ID is the side bar's name, else the first
// SidebarImages, else the Banner whose type is the name.
TXmlNode GetOverrideSidebarImagesNode(std::int32_t templateID, std::int32_t daypartID,
                                      std::string_view name);

class TProgramTemplates {
  public:
    // The slide show, the order engine's side bars and the blackout that the templates feed;
    // none owned, all outliving this object. log is the controller's log routine.
    TProgramTemplates(TSSVEngine& ssvEngine, TSidebarList& sidebars, TBlackOut& blackOut,
                      TControllerLog log);

    // The Templates element of the program's group (ReadProgramFile); null without one.
    TXmlNode FXMLTemplates;
    // The program file FXMLTemplates was read from.
    std::string FProgramFile;
    TXmlNode MainTemplateNode;
    // The current template's Library element.
    TXmlNode MainLibraryNode;
    TXmlNode MainDaypartNode;
    // The slides node the slide show's rotation was built from; a program load clears it so
    // that the slides are rebuilt.
    TXmlNode MainSSVImagesNode;
    // The file it was read from: the program file or a template override file.
    std::string MainSSVImagesFile;
    // Per side bar, the images node its rotation was built from (null: none yet). The skin
    // loading empties the list when it replaces the side bars; ProcessSidebarImages keeps one
    // entry per side bar.
    std::vector<TXmlNode> MainSidebarImagesNodes;
    // Beside each node, the file it was read from; read only where the node is set.
    std::vector<std::string> MainSidebarImagesFiles;
    // One object per side bar, in side-bar order: {"id": name, "library": [{"SIDEBARName",
    // "SIDEBARImage"}, ...]}; sent by the web control's settings message.
    nlohmann::ordered_json FPushBanners = nlohmann::ordered_json::array();
    // Identifiers in force; -1 before the first program load.
    std::int32_t CurrentTemplateID = -1;
    std::int32_t CurrentDaypartID = -1;

    // Chooses the template (the last active one, else the last default one) as
    // MainTemplateNode and returns its id (0 without one), and sets the blackout window from
    // "data\blackout.xml", else from the template's Blackout. Without templates: logs
    // "GetTemplateID called with FXMLTemplates nil." under "Errors_" and returns 0, changing
    // nothing.
    std::int32_t GetTemplateID();
    // MainLibraryNode := the current template's Library.
    void LoadTemplateLibrary();
    // Chooses the daypart from "data\dayparts.xml" when it fits the template, else from the
    // template's own times (numbering dayparts without ID by their position), processes its
    // slides and side bars, and returns its id (0 when none is in force).
    std::int32_t GetDayPartID();
    // The daypart's slides node (or its override) becomes the slide show's rotation when it
    // differs by its XML text from the one in force.
    void ProcessSSVImages(const TXmlNode& daypartNode, std::int32_t templateID,
                          std::int32_t daypartID);
    // The same per side bar with its images node (and the template's library), then rebuilds
    // FPushBanners.
    void ProcessSidebarImages(const TXmlNode& daypartNode, std::int32_t templateID,
                              std::int32_t daypartID);

    // The file a node in force (the slides node or a side bar's images node) was read from;
    // empty for any other node.
    std::string FileOfNodeInForce(const TXmlNode& node) const;

    // The last step of every program load: the slides node is released, then the template,
    // its library and the daypart are chosen again.
    void ReloadTemplateAndDaypart();

  private:
    void SetBlackOutWindow(TDateTime now);
    // The daypart chosen from "data\dayparts.xml"; false when the file does not apply.
    bool DaypartFromSiteFile(TDateTime now, std::int32_t& result);
    std::int32_t DaypartFromTemplate(TDateTime now);
    void ProcessDaypart(const TXmlNode& daypartNode, std::int32_t daypartID);
    void ProcessSidebar(const TXmlNode& daypartNode, std::int32_t templateID,
                        std::int32_t daypartID, std::size_t index);
    // The side bar's library is reloaded from the template whenever its rotation is.
    void ReloadSidebar(std::size_t index, const TXmlNode& imagesNode, std::string file, char pass);

    TSSVEngine& FSSVEngine;
    TSidebarList& FSidebars;
    TBlackOut& FBlackOut;
    const TControllerLog Log;
};
