#pragma once

#include <cstdint>
#include <string>

#include "temp_folder.h"

namespace pelk_test {

// Copies the sample site into the folder for a run on the real clock: the blackout switched
// off (its Stop "0000"), [DEBUG] Verbose set to verbose and the NewPOS 6 register of
// data/posadaptors.xml moved to a port that was free a moment ago, so that runs side by side
// do not contend for one port. Returns that port.
std::uint16_t CopySampleSite(const TTempFolder& folder, int verbose);

// Replaces the first occurrence of from in the file by to; throws when it has none.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to);

}  // namespace pelk_test
