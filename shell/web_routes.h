#pragma once

// The screen controller's side of the web control server: the routes it registers at its
// construction, the settings message, and the page and picture addresses that requests may
// name. The handlers run on the server's connection threads; each hands its body to the GUI
// thread (RunOnGuiThread), where the controller lives, and waits at most the controller's route
// wait limit for it to be taken. A body queued when the controller goes finds no controller.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// How long a route waits for the GUI thread to take its body; a body not taken by then is
// withdrawn for good and the request fails.
inline constexpr std::chrono::milliseconds DefaultWebRouteWaitLimit{10000};

// "/showWebPage": the address a browser pane may show for the requested page, or nothing when
// the page is refused. Taken: an "http" or "https" address as it stands; a file inside the
// program folder tree, named by an absolute path, a "file:" address or a path relative to the
// program folder, with what follows a first "?" kept as its query. A file is made a "file:"
// address of its real path. Refused: every other scheme ("javascript:", "data:", a "file:"
// address of another host or outside the tree), a folder, and a settings file (a name ending in
// ".ini"), whose passwords would be shown on the lane.
std::optional<std::string> WebPageAddress(std::string_view page);

// "/setBannerImage": the banner page of the program folder showing img; img is percent-encoded,
// so it cannot add parameters or a fragment.
std::string BannerPageAddress(std::string_view img);

// Whether a picture path from a request may be shown: relative paths are taken against the
// program folder; the path must lie inside the program folder tree (symbolic links of its
// existing part followed) and, when something exists there, name a regular file.
bool IsProgramTreeFile(std::string_view path);

// The settings message's info text: the date and time placeholder, the program's version and
// this host's address with its last part in red ("N/A" when it has none).
nlohmann::ordered_json BuildInfoText(std::string_view localIP);

// The characters after the last "." of an address, at most five; the whole text (cut to five)
// when it has none.
std::string LastAddressPart(std::string_view address);

// The program-wide server's settings broadcast; nothing while there is no server.
void BroadcastAllSettingsWhenServing();
