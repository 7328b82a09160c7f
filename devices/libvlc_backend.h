#pragma once

#include <memory>
#include <string>

#include "libvlc_api.h"
#include "vlc_backend.h"

// The camera player's libvlc: the system's libvlc bound at run time (TLibVlcApi). An rtsp or
// rtsps address reaches libvlc through a TRtspInput and libvlc's media callbacks, since the
// system's libvlc has no RTSP client; any other address goes to libvlc as it is.
//
// The picture: under X11 (Qt platform "xcb") libvlc draws into the panel, made a native
// window. Elsewhere libvlc hands over RV32 frames of the panel's size, the last of which the
// panel paints; one repaint at most waits on the GUI thread, and one queued before its player
// went does nothing.
class TLibVlcBackend final : public TVlcBackend {
  public:
    explicit TLibVlcBackend(std::string libraryName = TLibVlcApi::DefaultLibrary);
    ~TLibVlcBackend() override;

    bool Bind() override;
    TVlcInstance* NewInstance(const std::vector<std::string>& arguments) override;
    TVlcMedia* NewMedia(TVlcInstance* instance, const std::string& address) override;
    TVlcPlayer* NewPlayer(TVlcMedia* media) override;
    void ReleaseMedia(TVlcMedia* media) override;
    void SetWindow(TVlcPlayer* player, QWidget* panel) override;
    bool Play(TVlcPlayer* player) override;
    void Stop(TVlcPlayer* player) override;
    bool IsPlaying(TVlcPlayer* player) override;
    void ReleasePlayer(TVlcPlayer* player) override;
    void ReleaseInstance(TVlcInstance* instance) override;

  private:
    const std::string FLibraryName;
    std::unique_ptr<TLibVlcApi> FApi;
};
