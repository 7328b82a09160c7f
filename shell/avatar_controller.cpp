/*
 * Keeps the avatar images listed by an XML document's avatar banner and makes one of them current
 * by copying its file into the graphics folder. LoadImagesFromNode fills the list and the folder
 * paths, then picks the current image through SetCurrentAvatar. SetCurrentAvatar accepts only
 * listed names and records a name only after CopyAvatar has put the file in place. The web route
 * reaches the same path through WS_SetAvatarImage on the GUI thread, and GetImages reports the
 * list with the current image marked. A program-wide pointer, stored atomically, lets other code
 * find the controller.
 */
#include "avatar_controller.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "file_utils.h"
#include "gui_thread.h"
#include "log_file.h"
#include "paths.h"
#include "plain_file_name.h"
#include "text_case.h"
#include "text_utils.h"
#include "web_routes.h"
#include "web_server.h"
#include "xml_helpers.h"

namespace {

// Release on store and acquire on load, so a thread that reads the pointer also sees the
// controller fully constructed.
std::atomic<TAvatarController*> ProgramAvatarController{nullptr};

// A hidden name, which the mask "avatar.*" does not match.
constexpr const char* CopyName = ".avatar-copy";

// The first "Banner" of the document, in document order, whose type is "zuv_avatar".
TXmlNode FindAvatarBanner(const TXmlNode& node) {
    // A node with no owner document has no banner to find.
    const TXmlDocument document = node.OwnerDocument();
    if (!document)
        return {};
    for (const TXmlNode& banner : document.AsNode().GetElementsByTagName("Banner")) {
        if (HasAttribute(banner, "type") && GetAttributeByXPath(banner, "type", "") == "zuv_avatar")
            return banner;
    }
    return {};
}

// Takes the text from the last dot, dot included: "pic.v2.png" gives ".png", and "pic" gives "",
// which makes the target plain "Avatar".
std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

TAvatarController* AvatarController() {
    return ProgramAvatarController.load(std::memory_order_acquire);
}

void SetAvatarController(TAvatarController* controller) {
    ProgramAvatarController.store(controller, std::memory_order_release);
}

void TAvatarController::LoadImagesFromNode(const TXmlNode& aNode) {
    // The folders are set on the first call only and are kept by later calls.
    if (FInPath.empty()) {
        FInPath = ResolvePath(ProgramFolder() + "Graphics\\Avatars\\");
        FoutPath = ResolvePath(ProgramFolder() + "Graphics\\");
    }
    // Returning here leaves the earlier list untouched, as does a document without an avatar
    // banner.
    if (!aNode || !aNode.FirstChild())
        return;
    const TXmlNode banner = FindAvatarBanner(aNode);
    if (!banner)
        return;
    // FCurrentAvatar is not reset, so on a reload the first image becomes current only if none was
    // current before.
    FImages.clear();
    for (TXmlNode image = banner.FirstChild(); image; image = image.NextSibling()) {
        if (image.NodeType() != TXmlNodeType::Element || !SameText(image.NodeName(), "Image"))
            continue;
        // A missing filename attribute gives "XX.XX", which then goes through the same checks as
        // any other name.
        const std::string name =
            GetAttributeValueFromNodeCaseUnsensitive(image, "filename", "XX.XX");
        if (!IsPlainFileName(name)) {
            V_LogFile("Errors_",
                      "Avatar file name refused, it must name a file of the avatar folder: [" +
                          PrintableName(name) + "]");
            continue;
        }
        std::error_code error;
        // The error_code overload makes an unreadable path count as a missing file instead of
        // throwing; such images are skipped without a log line.
        if (!std::filesystem::is_regular_file(ResolvePath(FInPath + name), error))
            continue;
        FImages.push_back(name);
        // With no current image, A (no flag), B (isdefault 1) and C (isdefault 1) are copied in
        // turn: first A, then B, then C. The last default wins, and each choice copies a file.
        if (FCurrentAvatar.empty() ||
            GetAttributeValueFromNodeCaseUnsensitive(image, "isdefault", "0") == "1")
            SetCurrentAvatar(name);
    }
}

void TAvatarController::SetCurrentAvatar(const std::string& aName) {
    // SameText does the lookup, and the name stored is aName as passed, not the list's spelling.
    const bool listed = std::any_of(FImages.begin(), FImages.end(), [&](const std::string& image) {
        return SameText(image, aName);
    });
    // A failed copy leaves FCurrentAvatar at its previous name.
    if (listed && CopyAvatar(aName))
        FCurrentAvatar = aName;
}

// The copy goes to a hidden name first: the old avatar goes only once the new one is there.
bool TAvatarController::CopyAvatar(const std::string& aName) {
    namespace fs = std::filesystem;
    const fs::path source = ResolvePath(FInPath + aName);
    const fs::path copy = ResolvePath(FoutPath + CopyName);
    std::error_code error;
    // overwrite_existing replaces a hidden copy left behind by an earlier failed attempt.
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
        V_LogFile("Errors_", "Avatar not copied: " + PrintableName(aName) + ": " + error.message());
        // The removal reuses error and its result is not checked; the copy failure is already
        // logged.
        fs::remove(copy, error);
        return false;
    }
    // Every "avatar.*" file is deleted here, so from this point until the rename succeeds no
    // avatar file exists.
    DeleteFilesByMask(FoutPath + "avatar.*");
    // The name as given: an old file of another case has just gone.
    fs::rename(copy, FoutPath + "Avatar" + Extension(aName), error);
    // The old avatar files are already gone at this point.
    if (error) {
        V_LogFile("Errors_", "Avatar not copied: " + PrintableName(aName) + ": " + error.message());
        fs::remove(copy, error);
        return false;
    }
    return true;
}

// The answer is "Processed" whether the name was taken or refused.
std::string TAvatarController::WS_SetAvatarImage(void*, const std::vector<std::string>& aParams) {
    SetCurrentAvatar(ValueOfLines(aParams, "filename"));
    return "Processed";
}

nlohmann::ordered_json TAvatarController::GetImages() const {
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (const std::string& name : FImages) {
        nlohmann::ordered_json image;
        image["filename"] = name;
        image["location"] = "Avatars\\" + name;
        // This is an exact comparison with FCurrentAvatar, which holds the name as it was passed
        // to SetCurrentAvatar.
        image["active"] = name == FCurrentAvatar;
        images.push_back(std::move(image));
    }
    return images;
}

void RegisterAvatarRoute(TWebUiHttpServer& server, TAvatarController& controller) {
    // The lambda holds controller by reference, so the controller must outlive the server's use of
    // the route.
    server.RegisterRoute(
        "/setAvatar",
        [&controller](void* sender, const std::vector<std::string>& params) {
            std::string answer;
            // The result is written on the GUI thread and read here only after RunOnGuiThread
            // reports it ran within DefaultWebRouteWaitLimit.
            if (!RunOnGuiThread([&] { answer = controller.WS_SetAvatarImage(sender, params); },
                                DefaultWebRouteWaitLimit))
                throw std::runtime_error("no answer from the GUI thread");
            return answer;
        },
        true);
}
