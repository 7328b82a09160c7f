#pragma once

#include <cstdint>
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

// Copies the sample site for a run of the lane on the real clock: the blackout switched off,
// [DEBUG] Verbose set to verbose and the NewPOS 6 register of data/posadaptors.xml moved to a
// port that was free a moment ago, so that runs side by side do not contend for one port.
// Returns that port.
std::uint16_t CopySampleSiteForLane(const TTempFolder& folder, int verbose);

// Replaces the first occurrence of from in the file by to; throws when it has none.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to);

}  // namespace pelk_test
