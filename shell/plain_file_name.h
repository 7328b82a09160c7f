#pragma once

#include <string>
#include <string_view>

// Names read from data files (skin identifiers, picture file names) are joined to a folder of
// the program. A plain name stays inside that folder: it holds no "/", "\" or ":", no control
// character, and is not "..".
bool IsPlainFileName(std::string_view name);
