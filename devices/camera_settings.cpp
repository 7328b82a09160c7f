/*
 * Reads one camera's settings from a section of the settings store and turns them into JSON.
 * ReadCameraSettings starts from the defaults of RCameraSettings and replaces each field with the
 * section's value where one is given. It gives no camera when the URL is empty. CheckStatusTypeOf
 * runs last because it needs the URL and status URL already read, and it may fill in the status
 * URL. CameraSettingsJson masks credentials in both URLs.
 */
#include "camera_settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "pelk_types.h"
#include "settings_loader.h"
#include "text_case.h"

namespace {

// "RTSP_" and the like: the camera's name starts after it.
constexpr std::size_t CameraNameStart = 5;

// Works out how the camera's status is checked. "HTTP" gives cstHttp only when a status URL is
// set; with none, it falls back to cstNone. "PING" always gives cstPing and reuses the stream URL
// when no status URL is given. Any other value gives cstHttp if a status URL is set, else cstNone.
TCheckStatusType CheckStatusTypeOf(RCameraSettings& camera, std::string_view configured) {
    const TCheckStatusType first = camera.statusUrl.empty() ? cstNone : cstHttp;
    if (SameText(configured, "HTTP") && !camera.statusUrl.empty())
        return cstHttp;
    if (SameText(configured, "PING")) {
        if (camera.statusUrl.empty())
            camera.statusUrl = camera.url;
        return cstPing;
    }
    return first;
}

}  // namespace

bool IsCameraSection(std::string_view section) {
    return StartsText("rtsp", section);
}

// Returns std::nullopt when the section has no URL, so a section without a stream is not a camera.
std::optional<RCameraSettings> ReadCameraSettings(const TSettingsLoader& settings,
                                                  std::string_view section) {
    RCameraSettings camera;
    camera.url = settings.ReadString(section, "URL", "");
    if (camera.url.empty())
        return std::nullopt;
    // For example, "RTSP_Lobby" gives the name "Lobby". A section of five or fewer characters
    // keeps the default name.
    if (section.size() > CameraNameStart)
        camera.name = section.substr(CameraNameStart);
    camera.statusUrl = settings.ReadString(section, "StatusURL", "");
    camera.top = settings.ReadInteger(section, "top", camera.top);
    camera.left = settings.ReadInteger(section, "left", camera.left);
    camera.width = settings.ReadInteger(section, "width", camera.width);
    camera.height = settings.ReadInteger(section, "height", camera.height);
    camera.networkCaching = settings.ReadInteger(section, "networkCaching", camera.networkCaching);
    camera.videoFilter = settings.ReadString(section, "videoFilter", camera.videoFilter);
    camera.cropLeft = settings.ReadInteger(section, "cropLeft", camera.cropLeft);
    camera.cropRight = settings.ReadInteger(section, "cropRight", camera.cropRight);
    camera.cropTop = settings.ReadInteger(section, "cropTop", camera.cropTop);
    camera.cropBottom = settings.ReadInteger(section, "cropBottom", camera.cropBottom);
    camera.offlineImage = settings.ReadString(section, "OfflineImage", camera.offlineImage);
    camera.defaultShow = settings.ReadBool(section, "DefaultShow", camera.defaultShow);
    // A negative interval counts as none between checks.
    camera.checkStatusInterval = static_cast<std::uint32_t>(
        std::max(0, settings.ReadInteger(section, "CheckStatusInterval", 2)));
    camera.debug = settings.ReadInteger(section, "debug", camera.debug);
    camera.webControler = settings.ReadString(section, "WebControls", camera.webControler);
    camera.delayStop = settings.ReadInteger(section, "DelayStop", camera.delayStop);
    // Any player value other than AXIS gives mpt_Vlc, and so does a missing one.
    camera.playerType =
        SameText(settings.ReadString(section, "player", "VLC"), "AXIS") ? mpt_Axis : mpt_Vlc;
    // Must follow the reads of url and statusUrl: it reads both and may overwrite statusUrl.
    camera.checkStatusType =
        CheckStatusTypeOf(camera, settings.ReadString(section, "CheckStatusType", "NONE"));
    return camera;
}

// Both enums are written as their int values. ordered_json keeps the keys in the order listed
// here.
nlohmann::ordered_json CameraSettingsJson(const RCameraSettings& camera) {
    return {
        {"name", camera.name},
        {"url", MaskUrlCredentials(camera.url)},
        {"statusUrl", MaskUrlCredentials(camera.statusUrl)},
        {"checkStatusType", static_cast<int>(camera.checkStatusType)},
        {"checkStatusInterval", camera.checkStatusInterval},
        {"networkCaching", camera.networkCaching},
        {"videoFilter", camera.videoFilter},
        {"cropLeft", camera.cropLeft},
        {"cropRight", camera.cropRight},
        {"cropTop", camera.cropTop},
        {"cropBottom", camera.cropBottom},
        {"top", camera.top},
        {"left", camera.left},
        {"width", camera.width},
        {"height", camera.height},
        {"offlineImage", camera.offlineImage},
        {"defaultShow", camera.defaultShow},
        {"debug", camera.debug},
        {"webControler", camera.webControler},
        {"playerType", static_cast<int>(camera.playerType)},
        {"delayStop", camera.delayStop},
    };
}
