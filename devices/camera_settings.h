#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

class TSettingsLoader;

// How the camera's picture status is asked: HTTP GET of the status address, the same for the
// stream's own address ("PING"), or not at all.
enum TCheckStatusType : int { cstHttp, cstPing, cstNone };

// What plays the stream. mpt_mJpeg is declared for the settings' sake and never chosen.
enum TMediaplayerType : int { mpt_Vlc, mpt_Axis, mpt_mJpeg };

// The player's state; see TVLCMediaPlayer.
enum TPlayerStatus : int {
    ps_Ok,
    ps_OnRelease,
    ps_OnInstanciate,
    ps_Wait,
    ps_MustRelease,
    ps_OnStop
};

// One camera, from a "RTSP_<name>" section of the settings.
struct RCameraSettings {
    // The section name from its sixth character on.
    std::string name;
    // The stream's address; may carry "user:password@".
    std::string url;
    std::string statusUrl;
    TCheckStatusType checkStatusType = cstNone;
    // Seconds between status checks.
    std::uint32_t checkStatusInterval = 2;
    // libvlc's network cache in milliseconds.
    std::int32_t networkCaching = 0;
    std::string videoFilter = "croppadd";
    // Pixels cut off each edge of the picture.
    std::int32_t cropLeft = 0;
    std::int32_t cropRight = 0;
    std::int32_t cropTop = 0;
    std::int32_t cropBottom = 0;
    // The picture's place on the main form.
    std::int32_t top = 0;
    std::int32_t left = 801;
    std::int32_t width = 800;
    std::int32_t height = 600;
    // Shown in the picture's place while there is no video.
    std::string offlineImage = "OfflineImage.jpg";
    // The video switch's first value.
    bool defaultShow = true;
    // Above 0: libvlc logs to a file at that verbosity and the main form stays on top.
    std::int32_t debug = 0;
    // The kind of web controls the control page offers for the camera.
    std::string webControler = "feedAndActions";
    TMediaplayerType playerType = mpt_Vlc;
    // Seconds by which a stop is delayed; 0 stops at once.
    std::int32_t delayStop = 0;
};

// A reference to one camera record; null for none.
using PCameraSettings = const RCameraSettings*;

// Whether the settings section describes a camera: its name begins with "rtsp" in any case.
bool IsCameraSection(std::string_view section);

// The camera of the section, every absent key at its default; nothing when the section has no
// URL. "PING" without a status address asks the stream's own address.
std::optional<RCameraSettings> ReadCameraSettings(const TSettingsLoader& settings,
                                                  std::string_view section);

// The record as the control page gets it: the field names as keys in declaration order, the
// enumerations as their ordinals, the two addresses without their passwords.
nlohmann::ordered_json CameraSettingsJson(const RCameraSettings& camera);
