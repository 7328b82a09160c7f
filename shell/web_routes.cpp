// The screen controller's web routes, the settings message and the notices it pushes to the
// control page.

#include "web_routes.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "avatar_controller.h"
#include "call_gate.h"
#include "com_car_detector.h"
#include "file_utils.h"
#include "gui_thread.h"
#include "log_file.h"
#include "main_form.h"
#include "order_engine.h"
#include "paths.h"
#include "plain_file_name.h"
#include "program_info.h"
#include "program_templates.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "sidebar_images.h"
#include "ssv_engine.h"
#include "text_case.h"
#include "text_utils.h"
#include "url_text.h"
#include "web_module_runner.h"
#include "web_server.h"
#include "xml_helpers.h"
#include "zuv_quarn_tweet.h"

using nlohmann::ordered_json;

// What a route's body reaches the controller through. The controller clears Container in its
// destructor and the bodies read it, both on the GUI thread; the module routes, which run on
// their connection thread, read it only while they hold a pass of Gate, which the destructor
// closes before it clears Container.
struct TWebRouteTarget {
    TZQ_Container* Container = nullptr;
    std::atomic<std::chrono::milliseconds> WaitLimit{DefaultWebRouteWaitLimit};
    TCallGate Gate;
};

namespace {

using TRouteBody = std::string (TZQ_Container::*)(const std::vector<std::string>&);

constexpr std::string_view WebServerLogCategory = "ZuvWebServer_";

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Compact JSON; texts from outside need not be valid UTF-8.
std::string JsonText(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Runs the body on the GUI thread and gives its answer. Throws when the GUI thread did not take
// the body within the limit (or refused it at shutdown) and when the controller has gone.
std::string RunOnController(const std::shared_ptr<TWebRouteTarget>& target, TRouteBody body,
                            const std::vector<std::string>& params) {
    std::string answer;
    bool reached = false;
    const bool ran = RunOnGuiThread(
        [&] {
            if (TZQ_Container* container = target->Container) {
                reached = true;
                answer = (container->*body)(params);
            }
        },
        target->WaitLimit.load());
    if (!ran)
        throw std::runtime_error("no answer from the GUI thread");
    if (!reached)
        throw std::runtime_error("the screen controller is gone");
    return answer;
}

// The avatar pictures of the settings message; none without an avatar controller.
ordered_json AvatarImages() {
    const TAvatarController* avatars = AvatarController();
    return avatars != nullptr ? avatars->GetImages() : ordered_json::array();
}

// How long the destructor waits for the module routes that are still running once their runs
// and scans have been told to end.
constexpr std::chrono::milliseconds ModuleRoutesCloseLimit{5000};

// Runs the body on the calling connection thread, while the controller cannot go.
std::string RunOnConnectionThread(const std::shared_ptr<TWebRouteTarget>& target, TRouteBody body,
                                  const std::vector<std::string>& params) {
    const TCallGate::TPass pass(target->Gate);
    if (!pass)
        throw std::runtime_error("the screen controller is gone");
    return (target->Container->*body)(params);
}

// --- Addresses and paths from requests ---

std::string FileUrl(const std::filesystem::path& path) {
    std::string url = "file://";
    for (const std::string& segment : SplitString(path.generic_string(), '/')) {
        if (!segment.empty())
            url += "/" + UrlEncode(segment);
    }
    if (path.generic_string().ends_with('/'))
        url += '/';
    return url;
}

// The address as a URL parser reads it: without blanks and control characters at either end,
// without tabs and line breaks anywhere.
std::string CleanAddress(std::string_view address) {
    std::string text(Trim(address));
    std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return text;
}

// The scheme of an address ("http" of "http://host"); empty when the text has none and so is
// a path.
std::string_view SchemeOf(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    const std::string_view scheme = address.substr(0, colon);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(scheme.front()))
        return {};
    for (const char c : scheme) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return scheme;
}

// The "file:" address of a page file inside the program folder tree, with suffix (its query)
// appended; nothing for any other file.
std::optional<std::string> PageFileAddress(std::string_view path, std::string_view suffix) {
    if (path.find('\0') != std::string_view::npos || IsSettingsFile(path) ||
        !IsProgramTreeFile(path))
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(ResolvePath(ProgramFolder(), path), error);
    // A page is a file: a path ending in a separator names none.
    const std::string name = real.filename().string();
    if (error || name.empty() || IsSettingsFile(name))
        return std::nullopt;
    return FileUrl(real) + std::string(suffix);
}

// The path of a "file:" address (what follows "file:"), with its query or fragment kept as
// they are; only the local host may be named.
std::optional<std::string> FileSchemeAddress(std::string_view rest) {
    const std::size_t pathEnd = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, pathEnd);
    const std::string_view suffix =
        pathEnd == std::string_view::npos ? std::string_view() : rest.substr(pathEnd);
    if (path.starts_with("//")) {
        const std::size_t hostEnd = path.find('/', 2);
        const std::string_view host = path.substr(2, hostEnd - 2);
        if (!host.empty() && !SameText(host, "localhost"))
            return std::nullopt;
        path = hostEnd == std::string_view::npos ? std::string_view() : path.substr(hostEnd);
    }
    if (!path.starts_with('/'))
        return std::nullopt;
    return PageFileAddress(UrlDecode(path, false), suffix);
}

// The side bar whose name equals the name without regard to case; null when none does.
TSlideImages* SidebarNamed(const TSidebarList& sidebars, std::string_view name) {
    const auto found = std::ranges::find_if(
        sidebars, [name](const auto& sidebar) { return SameText(sidebar->Name, name); });
    return found == sidebars.end() ? nullptr : found->get();
}

void LogRefusedImagePath(std::string_view path) {
    V_LogFile("Errors_", "Refused image path: " + PrintableName(path));
}

// --- The module list ---

// The text without any occurrence of piece, scanning from the left; what a removal joins is
// not searched again.
std::string WithoutEvery(std::string_view text, std::string_view piece) {
    std::string result;
    std::size_t at = 0;
    for (std::size_t found = text.find(piece); found != std::string_view::npos;
         found = text.find(piece, at)) {
        result.append(text.substr(at, found - at));
        at = found + piece.size();
    }
    result.append(text.substr(at));
    return result;
}

// The web modules that can run: their file exists and they name a page.
void AddWebModules(const TSettingsLoader& settings, const std::vector<std::string>& sections,
                   std::vector<std::string>& modules) {
    for (const std::string& section : sections) {
        if (section.find("MODULE") == std::string::npos)
            continue;
        const std::string module = settings.ReadString(section, "module", "nodata");
        const std::string htmlPage = settings.ReadString(section, "htmlPage", "nodata");
        if (FileExists(ResolvePath(ProgramFolder(), module)) && !SameText(htmlPage, "nodata"))
            modules.emplace_back(Trim(WithoutEvery(AsciiUpperCase(section), "_MODULE")));
    }
}

// One entry per camera and control: the camera's name followed by the control's.
void AddCameraControls(const TSettingsLoader& settings, const std::vector<std::string>& sections,
                       std::vector<std::string>& modules) {
    for (const std::string& section : sections) {
        if (section.find("RTSP") == std::string::npos)
            continue;
        const std::string camera = AsciiUpperCase(Trim(WithoutEvery(section, "RTSP_")));
        std::string controls = AsciiUpperCase(settings.ReadString(section, "WebControls", "Feed"));
        std::replace(controls.begin(), controls.end(), ' ', ',');
        for (const std::string& control : SplitString(controls, ',')) {
            if (!control.empty())
                modules.push_back(camera + control);
        }
    }
}

// --- Switching pictures in the template documents ---

// A template document that a switch changed, and the file it is saved to.
struct TChangedDocument {
    TXmlDocument Document;
    std::string File;
};

class TTemplateEdits {
  public:
    explicit TTemplateEdits(const TProgramTemplates& templates) : FTemplates(templates) {}

    // Records a switched picture in the images node it belongs to: switched on, an Image
    // element naming it is appended; switched off, the first Image naming it is removed. A null
    // node records nothing.
    void Record(const TXmlNode& imagesNode, std::string_view fileName, bool active) {
        if (!imagesNode)
            return;
        if (active) {
            const TXmlNode image = imagesNode.OwnerDocument().CreateElement("Image");
            image.SetAttribute("filename", fileName);
            imagesNode.AppendChild(image);
        } else if (const TXmlNode image = FirstImageNamed(imagesNode, fileName)) {
            imagesNode.RemoveChild(image);
        } else {
            return;
        }
        Remember(imagesNode);
    }

    // Writes each changed document to its file, in its own encoding.
    void Save() const {
        for (const TChangedDocument& changed : FChanged) {
            if (changed.File.empty()) {
                V_LogFile("Errors_", "Template change not saved: the file of its node is unknown");
            } else if (!changed.Document.Save(changed.File)) {
                V_LogFile("Errors_", "Template change not saved: cannot write " + changed.File);
            }
        }
    }

  private:
    static TXmlNode FirstImageNamed(const TXmlNode& imagesNode, std::string_view fileName) {
        for (const TXmlNode child : GetChildNodes(imagesNode)) {
            if (child.NodeType() == TXmlNodeType::Element && SameText(child.NodeName(), "Image") &&
                GetAttributeValueFromNodeCaseUnsensitive(child, "filename", "") == fileName)
                return child;
        }
        return {};
    }

    void Remember(const TXmlNode& imagesNode) {
        TXmlDocument document = imagesNode.OwnerDocument();
        const bool known = std::ranges::any_of(FChanged, [&](const TChangedDocument& changed) {
            return changed.Document.AsNode() == document.AsNode();
        });
        if (!known)
            FChanged.push_back({std::move(document), FTemplates.FileOfNodeInForce(imagesNode)});
    }

    const TProgramTemplates& FTemplates;
    std::vector<TChangedDocument> FChanged;
};

// The switches of a "/setBannersActive" request, checked before anything changes.
struct TSlideSwitch {
    std::string SSVName;
    bool SSVActive = false;
};
struct TSidebarPictureSwitch {
    std::string SIDEBARName;
    std::string SIDEBARImage;
    bool Active = false;
};
struct TSidebarSwitches {
    std::string Id;
    std::vector<TSidebarPictureSwitch> Library;
};
struct TBannersActiveRequest {
    std::vector<TSlideSwitch> Slides;
    std::vector<TSidebarSwitches> Sidebars;
};

ordered_json ParseParameter(const std::vector<std::string>& params, std::string_view name) {
    const std::string text = ValueOfLines(params, name);
    try {
        return ordered_json::parse(text);
    } catch (const ordered_json::exception&) {
        throw std::invalid_argument("setBannersActive: " + std::string(name) + " is no JSON");
    }
}

const ordered_json& Member(const ordered_json& object, const char* key,
                           ordered_json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        throw std::invalid_argument(std::string("setBannersActive: ") + key +
                                    " missing or malformed");
    return *found;
}

std::string TextMember(const ordered_json& object, const char* key) {
    return Member(object, key, ordered_json::value_t::string).get<std::string>();
}

bool BoolMember(const ordered_json& object, const char* key) {
    return Member(object, key, ordered_json::value_t::boolean).get<bool>();
}

const ordered_json& ObjectsMember(const ordered_json& object, const char* key) {
    const ordered_json& list = Member(object, key, ordered_json::value_t::array);
    for (const ordered_json& item : list) {
        if (!item.is_object())
            throw std::invalid_argument(std::string("setBannersActive: ") + key +
                                        " holds no object");
    }
    return list;
}

TBannersActiveRequest ParseBannersActive(const std::vector<std::string>& params) {
    const ordered_json ssv = ParseParameter(params, "ssv");
    const ordered_json banners = ParseParameter(params, "banners");
    if (!ssv.is_object())
        throw std::invalid_argument("setBannersActive: ssv is no object");
    if (!banners.is_array())
        throw std::invalid_argument("setBannersActive: banners is no array");
    TBannersActiveRequest request;
    for (const ordered_json& image : ObjectsMember(ssv, "images"))
        request.Slides.push_back({TextMember(image, "SSVName"), BoolMember(image, "SSVActive")});
    for (const ordered_json& banner : banners) {
        if (!banner.is_object())
            throw std::invalid_argument("setBannersActive: banners holds no object");
        TSidebarSwitches& sidebar = request.Sidebars.emplace_back();
        sidebar.Id = TextMember(banner, "id");
        for (const ordered_json& picture : ObjectsMember(banner, "library")) {
            sidebar.Library.push_back({TextMember(picture, "SIDEBARName"),
                                       TextMember(picture, "SIDEBARImage"),
                                       BoolMember(picture, "Active")});
        }
    }
    return request;
}

}  // namespace

std::optional<std::string> WebPageAddress(std::string_view page) {
    const std::string address = CleanAddress(page);
    const std::string_view scheme = SchemeOf(address);
    if (SameText(scheme, "http") || SameText(scheme, "https"))
        return address;
    if (SameText(scheme, "file"))
        return FileSchemeAddress(std::string_view(address).substr(scheme.size() + 1));
    if (!scheme.empty())
        return std::nullopt;
    const std::size_t query = address.find('?');
    return PageFileAddress(
        std::string_view(address).substr(0, query),
        query == std::string::npos ? std::string_view() : std::string_view(address).substr(query));
}

std::string BannerPageAddress(std::string_view img) {
    return FileUrl(ProgramFolder() + "WebUi/ShowBanner.html") + "?img=" + UrlEncode(img);
}

bool IsProgramTreeFile(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    // ResolvePath leaves a share path (\\host\share) as it is: no path of this machine.
    const std::string full = ResolvePath(ProgramFolder(), path);
    if (!full.starts_with('/') || !IsInsideFolder(full, ProgramFolder()))
        return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(full, error);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

nlohmann::ordered_json BuildInfoText(std::string_view localIP) {
    const std::size_t dot = localIP.rfind('.');
    const std::string_view network =
        dot == std::string_view::npos ? std::string_view() : localIP.substr(0, dot + 1);
    return ordered_json::array({
        {{"txt", "<div id='DateTime'></div>"}},
        {{"txt", "v" + GetAppVersion(3)}},
        {{"txt", "IP " + std::string(network) + "<span style='color:red'>" +
                     LastAddressPart(localIP) + "</span>"}},
    });
}

std::string LastAddressPart(std::string_view address) {
    const std::size_t dot = address.rfind('.');
    return std::string(address.substr(dot == std::string_view::npos ? 0 : dot + 1, 5));
}

void BroadcastAllSettingsWhenServing() {
    if (TWebUiHttpServer* server = WebUiHttpServer())
        server->BroadcastAllSettings();
}

// --- Registration ---

void TZQ_Container::RegisterWebRoutes() {
    FWebRouteTarget = std::make_shared<TWebRouteTarget>();
    FWebRouteTarget->Container = this;
    TWebUiHttpServer* server = WebUiHttpServer();
    if (server == nullptr)
        return;
    const auto add = [&](const char* path, TRouteBody body) {
        server->RegisterRoute(
            path,
            [target = FWebRouteTarget, body](void*, const std::vector<std::string>& params) {
                return RunOnController(target, body, params);
            },
            false, this);
    };
    add("/getVideoStatus", &TZQ_Container::WS_GetVideoStatus);
    add("/setVideoStatus", &TZQ_Container::WS_SetVideoStatus);
    add("/getCrewStreamStatus", &TZQ_Container::WS_GetCrewStreamStatus);
    // The settings message never fails its request.
    server->RegisterRoute(
        "/getAllSettings",
        [target = FWebRouteTarget](void*, const std::vector<std::string>& params) {
            try {
                return RunOnController(target, &TZQ_Container::GetAllSettings, params);
            } catch (const std::exception& e) {
                V_LogFile(WebServerLogCategory,
                          std::string("getAllSettings exeption: ") + e.what());
                return std::string();
            }
        },
        false, this);
    add("/showWebPage", &TZQ_Container::WS_ShowWebPage);
    // The module routes wait for their run on their own thread: the GUI thread never waits
    // for a module.
    const auto addBlocking = [&](const char* path, TRouteBody body) {
        server->RegisterRoute(
            path,
            [target = FWebRouteTarget, body](void*, const std::vector<std::string>& params) {
                return RunOnConnectionThread(target, body, params);
            },
            false, this);
    };
    addBlocking("/loadWebModule", &TZQ_Container::WS_LoadWebModule);
    addBlocking("/executeModule", &TZQ_Container::WS_LoadWebModule);
    add("/setBannerImage", &TZQ_Container::WS_SetBannerImage);
    addBlocking("/scanFID", &TZQ_Container::WS_ScanLoyaltyCode);
    add("/setBannersActive", &TZQ_Container::WS_SetBannersActive);
    add("/changeCarDetectorStatus", &TZQ_Container::WS_ChangeCarDetectorStatus);
    add("/setSingleSlide", &TZQ_Container::WS_SetSingleSlide);
}

void TZQ_Container::CloseModuleRoutes() {
    FWebModuleRunner->Stop();
    FScanStop.request_stop();
    if (!FWebRouteTarget->Gate.Close(ModuleRoutesCloseLimit))
        V_LogFile("Errors_", "Web module routes still running at shutdown");
}

void TZQ_Container::RemoveWebRoutes() {
    if (TWebUiHttpServer* server = WebUiHttpServer())
        server->RemoveRoutes(this);
    FWebRouteTarget->Container = nullptr;
}

void TZQ_Container::SetWebRouteWaitLimit(std::chrono::milliseconds limit) {
    FWebRouteTarget->WaitLimit = limit;
}

// --- The camera routes ---

std::string TZQ_Container::WS_GetVideoStatus(const std::vector<std::string>&) {
    return AllowVideo() ? "VideoStatusON" : "VideoStatusOFF";
}

std::string TZQ_Container::WS_SetVideoStatus(const std::vector<std::string>& aParams) {
    DebugLog("Set Video status " + PrintableName(JoinStrings(aParams, ",")), vlDebug);
    SetAllowVideo(SameText(ValueOfLines(aParams, "status"), "true"));
    std::string answer = WS_GetVideoStatus(aParams);
    DebugLog("New video status " + answer, vlDebug);
    return answer;
}

std::string TZQ_Container::WS_GetCrewStreamStatus(const std::vector<std::string>&) {
    return std::string("CrewVideoSource ") + (CrewVideoStatus() ? "ON" : "OFF");
}

// --- The browser routes ---

std::string TZQ_Container::WS_ShowWebPage(const std::vector<std::string>& aParams) {
    const std::string page = ValueOfLines(aParams, "page");
    const std::optional<std::string> address = WebPageAddress(page);
    if (!address) {
        V_LogFile("Errors_", "Refused page address: " + PrintableName(page));
        return "";
    }
    if (ShowWebPageInBrowser(*address))
        return "/index.html";
    DebugLog("No WebBrowser defined for content WebPage", vlMaximum);
    return "";
}

std::string TZQ_Container::WS_SetBannerImage(const std::vector<std::string>& aParams) {
    if (ShowBannerInBrowser(ValueOfLines(aParams, "name"),
                            BannerPageAddress(ValueOfLines(aParams, "img"))))
        return "Processed";
    DebugLog("No WebBrowser defined for content PushBanner", vlMaximum);
    return "";
}

// --- The car detector's route ---

std::string TZQ_Container::WS_ChangeCarDetectorStatus(const std::vector<std::string>&) {
    if (FCarDetector)
        SetCarDetectorActive(!FCarDetector->Active());
    return "";
}

// --- Slides and side bars ---

std::string TZQ_Container::WS_SetSingleSlide(const std::vector<std::string>& aParams) {
    TSlideImages* sidebar =
        getSidebarByName(FOrderEngine->SidebarObjects, ValueOfLines(aParams, "name"));
    if (sidebar == nullptr)
        throw std::runtime_error("setSingleSlide: the skin defines no side bar");
    if (SameText(ValueOfLines(aParams, "checked"), "false")) {
        sidebar->ResetSidebarToDefault();
    } else {
        // The parameter arrives decoded; it is decoded once more, as the control page expects.
        const std::string image = UrlDecode(ValueOfLines(aParams, "img"), false);
        if (!IsProgramTreeFile(image)) {
            LogRefusedImagePath(image);
            return "";
        }
        sidebar->ResetSidebars();
        sidebar->SetSlideActive(image, true);
    }
    // The canvas is lent only during a render: the draw itself comes with the next one.
    sidebar->StepBeforeDraw();
    V_LogFile("ZuvDebug_", "SingleSlide set " + PrintableName(sidebar->CurrentImageFile()) +
                               " NeedRepaint was " + BoolText(NeedRepaint));
    NeedRepaint = true;
    return "";
}

std::string TZQ_Container::WS_SetBannersActive(const std::vector<std::string>& aParams) {
    const TBannersActiveRequest request = ParseBannersActive(aParams);
    TTemplateEdits edits(*FTemplates);
    for (const TSlideSwitch& slide : request.Slides) {
        if (FSSVEngine->SetSSVActive(slide.SSVName, slide.SSVActive))
            edits.Record(FTemplates->MainSSVImagesNode, slide.SSVName, slide.SSVActive);
    }
    for (const TSidebarSwitches& switches : request.Sidebars) {
        TSlideImages* sidebar = SidebarNamed(FOrderEngine->SidebarObjects, switches.Id);
        if (sidebar == nullptr)
            break;
        for (const TSidebarPictureSwitch& picture : switches.Library) {
            if (picture.Active && !IsProgramTreeFile(picture.SIDEBARImage)) {
                LogRefusedImagePath(picture.SIDEBARImage);
                continue;
            }
            if (sidebar->SetSlideActive(picture.SIDEBARImage, picture.Active))
                edits.Record(sidebar->SlidesNode(), picture.SIDEBARName, picture.Active);
        }
    }
    edits.Save();
    return "";
}

// --- The settings message ---

namespace {

// The master flag and the peer displays; without peer messaging this display is the master.
void AddPeerMembers(ordered_json& settings) {
    const TMainForm* form = MainForm();
    const TZuvQuarnTweet* peers = form != nullptr ? form->PeerMessaging() : nullptr;
    settings["master"] = peers == nullptr || peers->iAmMaster();
    settings["localZUVInstances"] =
        peers == nullptr ? ordered_json::array() : peers->LocalZUVInstances();
}

}  // namespace

std::string TZQ_Container::GetAllSettings(const std::vector<std::string>&) {
    ordered_json settings = ordered_json::object();
    settings["video"] = GetVideoSettingsJson();
    settings["activeModules"] = GetActiveModules();
    settings["sidebars"] = GetSidebarsJson();
    settings["ssv"] = GetSlideShowJson();
    settings["pushbanners"] = FTemplates->FPushBanners;
    settings["LastFIDScan"] = LastFIDScan;
    settings["LastFIDScanOk"] = BoolText(LastFIDScanOk);
    settings["InfoText"] = FInfoTagWebUI;
    AddPeerMembers(settings);
    AddCarDetectorMember(settings);
    settings["avatars"] = AvatarImages();
    return JsonText(settings);
}

std::string TZQ_Container::GetActiveModules() const {
    std::vector<std::string> modules;
    if (const TSettingsLoader* settings = SettingsLoader()) {
        const std::vector<std::string> sections = settings->ReadSections();
        AddWebModules(*settings, sections, modules);
        AddCameraControls(*settings, sections, modules);
    }
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects) {
        if (sidebar->PushBanner)
            modules.push_back(AsciiUpperCase(sidebar->Name));
    }
    modules.emplace_back("SCREENCAST");
    return JoinStrings(modules, ",");
}

nlohmann::ordered_json TZQ_Container::GetSidebarsJson() const {
    ordered_json sidebars = ordered_json::array();
    for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects) {
        ordered_json library = ordered_json::array();
        for (const TMySlides& picture : sidebar->SlidesLibrary) {
            const bool active = std::ranges::any_of(sidebar->SIDEBARs, [&](const TMySlides& shown) {
                return SameText(shown.SIDEBARName, picture.SIDEBARName);
            });
            library.push_back({{"ID", picture.ID},
                               {"SIDEBARName", picture.SIDEBARName},
                               {"SIDEBARImage", picture.SIDEBARImage},
                               {"Active", active}});
        }
        sidebars.push_back({{"id", sidebar->Name.empty() ? "1" : sidebar->Name},
                            {"currentImage", sidebar->CurrentImageFile()},
                            {"visible", sidebar->Visible()},
                            {"top", sidebar->Top},
                            {"left", sidebar->Left},
                            {"width", sidebar->Width},
                            {"height", sidebar->Height},
                            {"library", std::move(library)}});
    }
    return sidebars;
}

nlohmann::ordered_json TZQ_Container::GetSlideShowJson() {
    FSSVEngine->ReloadSlidesLibraryFromXML(FTemplates->MainLibraryNode);
    return {{"currentslide", FSSVEngine->CurrentSlide},
            {"active", FSSVEngine->Active()},
            {"currentindex", FSSVEngine->CurrentIndex},
            {"currentinterval", FSSVEngine->CurrentInterval},
            {"images", FSSVEngine->SSVsLibrary}};
}

// --- Notices ---

nlohmann::ordered_json TZQ_Container::CurrentSlide() const {
    ordered_json images = ordered_json::array();
    const auto image = [](std::string component, std::string_view file, std::int32_t width,
                          std::int32_t height) {
        return ordered_json{{"component", std::move(component)},
                            {"src", "/graphics/" + ExtractFileName(file)},
                            {"width", width},
                            {"height", height}};
    };
    const TPELK_State state = GetState();
    if (state == plq_SSV) {
        const TRect& canvas = FDisplayEngine->CanvasRect;
        images.push_back(
            image("Screensaver", FSSVEngine->CurrentSlide, canvas.Width(), canvas.Height()));
    } else if (state == plq_Order) {
        for (const std::unique_ptr<TSlideImages>& sidebar : FOrderEngine->SidebarObjects) {
            images.push_back(image("Banner " + sidebar->Name, sidebar->CurrentImageFile(),
                                   sidebar->Width, sidebar->Height));
        }
    }
    return {{"type", "Image"}, {"images", std::move(images)}};
}

void TZQ_Container::BroadcastFidState(bool Show, std::string_view Fid, bool Error) const {
    TWebUiHttpServer* server = WebUiHttpServer();
    if (server == nullptr || !server->Active())
        return;
    server->Broadcast(JsonText(ordered_json{
        {"type", Show ? "showFid" : "hideFid"}, {"fid", std::string(Fid)}, {"error", Error}}));
}
