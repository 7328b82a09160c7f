#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "xml_document.h"

class TWebUiHttpServer;

// The avatar pictures that the template's library offers and the one the display shows: the
// chosen picture is copied to the graphics folder as "Avatar" + its extension, where the skin
// shows it. Lives on the GUI thread; the web route hands its work there.
class TAvatarController {
  public:
    // Reads the avatar banner of the node's document: its images whose files exist in the
    // avatar folder, the one marked default (or else the first) made current. A null node, one
    // without children or a document without an avatar banner changes nothing.
    void LoadImagesFromNode(const TXmlNode& aNode);
    // Takes a name of the list (any case) as given and copies its file into place; a name not
    // in the list, or a copy that fails, changes nothing.
    void SetCurrentAvatar(const std::string& aName);
    // "/setAvatar": the parameter filename becomes current; "Processed".
    std::string WS_SetAvatarImage(void* Sender, const std::vector<std::string>& aParams);
    // The images as the settings message lists them.
    nlohmann::ordered_json GetImages() const;

    const std::string& CurrentAvatar() const { return FCurrentAvatar; }
    bool AvatarActive() const { return !FImages.empty(); }

  private:
    bool CopyAvatar(const std::string& aName);

    std::string FInPath;
    std::string FoutPath;
    std::vector<std::string> FImages;
    std::string FCurrentAvatar;
};

// The program-wide controller, set by main for its lifetime; null while there is none.
TAvatarController* AvatarController();
void SetAvatarController(TAvatarController* controller);

// Registers "/setAvatar" with the server, replacing an earlier one; the route hands its work to
// the GUI thread and fails the request when the GUI thread does not take it in time.
void RegisterAvatarRoute(TWebUiHttpServer& server, TAvatarController& controller);
