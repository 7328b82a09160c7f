#pragma once

#include <string>
#include <string_view>

#include "file_utils.h"

// File names and copies of the pages that the display shows.

// Copies a file to a name that must be free; a reader sees the whole copy or none. Throws
// std::system_error when the source cannot be read or the target exists.
void CopyFileNoReplace(const std::string& source, const std::string& target);
