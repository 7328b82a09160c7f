// The crew camera beside the order: the camera sections, the player and its offline picture,
// and the video switch that the web routes, the state machine and the camera's default set.

#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "camera_settings.h"
#include "log_file.h"
#include "paths.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "text_case.h"
#include "vlc_backend.h"
#include "vlc_media_player.h"
#include "web_server.h"

namespace {

constexpr std::string_view CrewCamera = "crew";

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

}  // namespace

void TZQ_Container::LoadCamerasSettings() {
    // The list is cleared first, so without a settings loader no camera remains.
    FCameraSettings.clear();
    const TSettingsLoader* settings = SettingsLoader();
    if (settings == nullptr)
        return;
    bool stayOnTop = false;
    for (const std::string& section : settings->ReadSections()) {
        if (!IsCameraSection(section))
            continue;
        // Sections that IsCameraSection accepts but ReadCameraSettings rejects are skipped.
        if (std::optional<RCameraSettings> camera = ReadCameraSettings(*settings, section)) {
            // Any camera with debug above 0 puts the window on top; this code only ever adds the
            // flag and never removes it.
            stayOnTop = stayOnTop || camera->debug > 0;
            FCameraSettings.push_back(std::move(*camera));
        }
    }
    QWidget* window = FParent.Window;
    if (stayOnTop && window != nullptr &&
        !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // A new window flag hides the window: a shown one is shown again.
        const bool shown = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (shown)
            window->show();
    }
}

PCameraSettings TZQ_Container::GetCameraSettings(std::string_view name) const {
    PCameraSettings found = nullptr;
    for (const RCameraSettings& camera : FCameraSettings) {
        // The last match wins, and a camera with an empty name matches every name. With sections
        // "crew" then "", the unnamed one is returned. The pointer stays valid until
        // LoadCamerasSettings clears the vector.
        if (SameText(camera.name, name) || camera.name.empty())
            found = &camera;
    }
    return found;
}

void TZQ_Container::VLCPlayer_Create() {
    const PCameraSettings camera = GetCameraSettings(CrewCamera);
    // Without a crew camera no player is made, and every method that checks FVLCMediaPlayer then
    // does nothing.
    if (camera == nullptr)
        return;
    if (FParent.Window != nullptr) {
        // The label is made only when there is a window; the player is made either way.
        FOfflineImage = std::make_unique<QLabel>(FParent.Window);
        FOfflineImage->hide();
        // Unscaled from its top-left corner; what does not fit is cut off.
        FOfflineImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        FOfflineImage->setGeometry(camera->left, camera->top, camera->width, camera->height);
    }
    FOfflineImagePath = camera->offlineImage;
    FVLCMediaPlayer = std::make_unique<TVLCMediaPlayer>(camera->playerType, VlcBackendFactory()());
    FVLCMediaPlayer->SetParent(FParent.Window);
    FVLCMediaPlayer->SetVideoSettings(*camera);
    FVLCMediaPlayer->AllowVideoChanged = [this](void* sender) { DoOnAllowVideoChanged(sender); };
    // The callback is in place before the first SetAllowVideo.
    SetAllowVideo(camera->defaultShow);
}

void TZQ_Container::LoadOfflineImage() {
    // VLCPlayer_Create must have run first.
    if (!FVLCMediaPlayer) {
        V_LogFile("ZuvDebug_",
                  "ERROR [LoadOfflineImage] - Could not load Offline image, FVLCMediaPlayer not "
                  "assigned!");
        return;
    }
    if (!FOfflineImage)
        return;
    // The path comes from the crew camera's offlineImage, so an empty or unreadable path ends in
    // the logged reader error.
    QImageReader reader(QString::fromStdString(ResolvePath(FOfflineImagePath)));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        V_LogFile("ZuvDebug_", "ERROR [LoadOfflineImage] - " + reader.errorString().toStdString());
        return;
    }
    FOfflineImage->setPixmap(QPixmap::fromImage(picture));
}

bool TZQ_Container::AllowVideo() const {
    return FVLCMediaPlayer && FVLCMediaPlayer->AllowPlay();
}

void TZQ_Container::SetAllowVideo(bool Value) {
    if (!FVLCMediaPlayer)
        return;
    FVLCMediaPlayer->SetAllowPlay(Value);
    V_LogFile("ZuvDebug_", std::string("Allow video set to: ") + BoolText(Value));
}

void TZQ_Container::DoOnAllowVideoChanged(void* /*Sender*/) {
    TWebUiHttpServer* server = WebUiHttpServer();
    if (server == nullptr)
        return;
    // Sent to every web client, for example {"type":"VideoStatus","status":"VideoStatusON"}.
    const nlohmann::ordered_json message = {
        {"type", "VideoStatus"},
        {"status", AllowVideo() ? "VideoStatusON" : "VideoStatusOFF"},
    };
    server->Broadcast(message.dump());
}

void TZQ_Container::StartCrewVideo() {
    if (!FVLCMediaPlayer)
        return;
    // The offline image is hidden before playback starts, so it does not cover the video.
    HideOfflineImage();
    FVLCMediaPlayer->Start();
}

void TZQ_Container::StopCrewVideo() {
    if (!FVLCMediaPlayer)
        return;
    // The offline picture appears only in plq_Order; in other states the video just stops.
    if (GetState() == plq_Order)
        ShowOfflineImage();
    FVLCMediaPlayer->Stop();
}

void TZQ_Container::ShowOfflineImage() {
    if (!FOfflineImage)
        return;
    DebugLog("OfflineImage show on status: " + std::to_string(GetState()), vlDebug);
    // With no path the label stays hidden and only the warning is logged.
    if (FOfflineImagePath.empty()) {
        DebugLog("OfflineImage Warning: No video signal, empty OfflineImage in plq.ini.",
                 vlMaximum);
        return;
    }
    // The label is raised above its siblings so it shows over the video area.
    FOfflineImage->raise();
    FOfflineImage->show();
}

void TZQ_Container::HideOfflineImage() {
    // An image that is already hidden returns here without a log line, so the logged wasVisible is
    // always True.
    if (!FOfflineImage || FOfflineImage->isHidden())
        return;
    V_LogFile("ZuvDebug_",
              "hide on status: " + std::to_string(GetState()) + " wasVisible:" + BoolText(true));
    FOfflineImage->hide();
}

bool TZQ_Container::CrewVideoStatus() const {
    return FVLCMediaPlayer && FVLCMediaPlayer->VideoStatus();
}

nlohmann::ordered_json TZQ_Container::GetVideoSettingsJson() const {
    nlohmann::ordered_json video = nlohmann::ordered_json::array();
    for (const RCameraSettings& camera : FCameraSettings)
        video.push_back(CameraSettingsJson(camera));
    return video;
}

void TZQ_Container::RenderCrewVideo() {
    if (!FVLCMediaPlayer)
        return;
    const bool videoStatus = FVLCMediaPlayer->VideoStatus();
    const bool allowVideo = AllowVideo();
    // Playback needs both a signal and permission. For example, VideoStatus true with AllowVideo
    // false goes to StopCrewVideo and, in plq_Order, to the offline picture.
    if (videoStatus && allowVideo) {
        StartCrewVideo();
        return;
    }
    StopCrewVideo();
    DebugLog(std::string("Stop play from RENDER plq_Order VideoStatus:") + BoolText(videoStatus) +
                 ", AllowVideo:" + BoolText(allowVideo),
             vlDebug);
}

void TZQ_Container::StopCrewVideoAndOfflineImage() {
    // StopCrewVideo may show the offline image in plq_Order; the hide that follows leaves it
    // hidden in every state.
    StopCrewVideo();
    HideOfflineImage();
}
