#pragma once

#include <string>
#include <string_view>

// The full real path of the regular file that name (a path below the folder, "/" or "\"
// separated, leading separators ignored, each component matched as ResolvePath does) names
// inside folder; empty when there is none. Nothing outside the folder is found: a ".."
// component, a NUL byte or a link leading out of the folder finds nothing, and neither does a
// settings file (a name ending in ".ini").
std::string FindFileInFolder(const std::string& folder, std::string_view name);

// "text/css; charset=utf-8" for a ".css" file (any case), "text/html; charset=utf-8" for every
// other file, pictures and scripts included, as the control pages expect.
std::string StaticContentType(std::string_view path);
