#pragma once

#include <vlc/vlc.h>

#include <string>

// The libvlc functions that the camera player calls, bound at run time from the system's
// libvlc, so that the display starts, and shows its offline picture, where libvlc is missing.
//
// The library is loaded and all 19 functions bound at construction, or none: a library that
// does not load logs "Error on loading VLC library", one that lacks functions logs "Some
// functions failed to load : " with the missing names and is unloaded again (both under
// "MediaPlayer_Debug"). Each member has the name and type of the libvlc function it holds.
class TLibVlcApi {
  public:
    static constexpr const char* DefaultLibrary = "libvlc.so.5";

    // libraryName is looked up the way dlopen looks up names (the system's library path).
    explicit TLibVlcApi(const std::string& libraryName = DefaultLibrary);
    // Unloads the library; nothing of it may be running any more.
    ~TLibVlcApi();
    TLibVlcApi(const TLibVlcApi&) = delete;
    TLibVlcApi& operator=(const TLibVlcApi&) = delete;

    // Whether the library is loaded with every function bound.
    bool Loaded() const { return FLibrary != nullptr; }

    decltype(&::libvlc_new) libvlc_new = nullptr;
    decltype(&::libvlc_media_new_location) libvlc_media_new_location = nullptr;
    decltype(&::libvlc_media_player_new_from_media) libvlc_media_player_new_from_media = nullptr;
    decltype(&::libvlc_media_release) libvlc_media_release = nullptr;
    decltype(&::libvlc_media_player_set_xwindow) libvlc_media_player_set_xwindow = nullptr;
    decltype(&::libvlc_media_player_play) libvlc_media_player_play = nullptr;
    decltype(&::libvlc_media_player_stop) libvlc_media_player_stop = nullptr;
    decltype(&::libvlc_media_player_pause) libvlc_media_player_pause = nullptr;
    decltype(&::libvlc_media_player_release) libvlc_media_player_release = nullptr;
    decltype(&::libvlc_media_add_option) libvlc_media_add_option = nullptr;
    decltype(&::libvlc_release) libvlc_release = nullptr;
    decltype(&::libvlc_media_player_is_playing) libvlc_media_player_is_playing = nullptr;
    decltype(&::libvlc_media_new_path) libvlc_media_new_path = nullptr;
    decltype(&::libvlc_media_player_set_pause) libvlc_media_player_set_pause = nullptr;
    decltype(&::libvlc_media_player_event_manager) libvlc_media_player_event_manager = nullptr;
    decltype(&::libvlc_event_attach) libvlc_event_attach = nullptr;
    decltype(&::libvlc_video_set_callbacks) libvlc_video_set_callbacks = nullptr;
    decltype(&::libvlc_video_set_format) libvlc_video_set_format = nullptr;
    decltype(&::libvlc_media_new_callbacks) libvlc_media_new_callbacks = nullptr;

  private:
    // Calls visit(member, name) for each function, in the order above.
    template <class TVisitor>
    void ForEachFunction(TVisitor&& visit);

    void* FLibrary = nullptr;
};
