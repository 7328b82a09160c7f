/*
 * Opens the libvlc shared library with dlopen and fills each function-pointer member from dlsym,
 * all or nothing. ForEachFunction pairs each member with its exported name, so one list drives
 * both the binding and, after a partial bind, the clearing. After any failure FLibrary and every
 * member are null, which Loaded reports.
 */
#include "libvlc_api.h"

#include <dlfcn.h>

#include <string_view>
#include <type_traits>

#include "log_file.h"

namespace {

constexpr std::string_view LogCategory = "MediaPlayer_Debug";

}  // namespace

// Both the binding and the clearing in the constructor walk this one list, so a member added to
// the header needs its line here too, or it stays null while Loaded still reports true.
template <class TVisitor>
void TLibVlcApi::ForEachFunction(TVisitor&& visit) {
    visit(libvlc_new, "libvlc_new");
    visit(libvlc_media_new_location, "libvlc_media_new_location");
    visit(libvlc_media_player_new_from_media, "libvlc_media_player_new_from_media");
    visit(libvlc_media_release, "libvlc_media_release");
    visit(libvlc_media_player_set_xwindow, "libvlc_media_player_set_xwindow");
    visit(libvlc_media_player_play, "libvlc_media_player_play");
    visit(libvlc_media_player_stop, "libvlc_media_player_stop");
    visit(libvlc_media_player_pause, "libvlc_media_player_pause");
    visit(libvlc_media_player_release, "libvlc_media_player_release");
    visit(libvlc_media_add_option, "libvlc_media_add_option");
    visit(libvlc_release, "libvlc_release");
    visit(libvlc_media_player_is_playing, "libvlc_media_player_is_playing");
    visit(libvlc_media_new_path, "libvlc_media_new_path");
    visit(libvlc_media_player_set_pause, "libvlc_media_player_set_pause");
    visit(libvlc_media_player_event_manager, "libvlc_media_player_event_manager");
    visit(libvlc_event_attach, "libvlc_event_attach");
    visit(libvlc_video_set_callbacks, "libvlc_video_set_callbacks");
    visit(libvlc_video_set_format, "libvlc_video_set_format");
    visit(libvlc_media_new_callbacks, "libvlc_media_new_callbacks");
}

// RTLD_NOW resolves the library's own symbols at load, so an unresolvable dependency fails here
// rather than at some later call.
TLibVlcApi::TLibVlcApi(const std::string& libraryName)
    : FLibrary(dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (FLibrary == nullptr) {
        V_LogFile(LogCategory, "Error on loading VLC library");
        return;
    }
    std::string missing;
    // The cast takes the member's exact pointer type from decltype; missing names are joined by CR
    // LF, with none before the first.
    ForEachFunction([&](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(FLibrary, name));
        if (function == nullptr)
            missing += (missing.empty() ? "" : "\r\n") + std::string(name);
    });
    if (missing.empty())
        return;
    V_LogFile(LogCategory, "Some functions failed to load : \r\n" + missing);
    // Nothing may call into a library that is gone.
    ForEachFunction([](auto& function, const char*) { function = nullptr; });
    dlclose(FLibrary);
    FLibrary = nullptr;
}

TLibVlcApi::~TLibVlcApi() {
    if (FLibrary != nullptr)
        dlclose(FLibrary);
}
