#pragma once

#include <string>
#include <string_view>

// Names read from data files (skin identifiers, picture file names) are joined to a folder of
// the program. A plain name stays inside that folder: it holds no "/", "\" or ":", no control
// character, and is not "..".
bool IsPlainFileName(std::string_view name);

// The name with its control characters written as "\xNN", so that a refused name cannot break
// or forge a log line.
std::string PrintableName(std::string_view name);
