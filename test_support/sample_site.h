#pragma once

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace pelk_test {

// The sample site of the source tree (samples/).
std::filesystem::path SampleSiteFolder();

// Copies the sample site into the temporary folder and returns the folder as a program folder
// (with a trailing "/"). With disableBlackout, every skin's BlackOut gets Stop="0000", which
// switches the blackout off, so that whatever runs on the real clock shows the same screens at
// any hour. Throws std::runtime_error when the copy or the change fails.
std::string CopySampleSite(const TTempFolder& temp, bool disableBlackout);

}  // namespace pelk_test
