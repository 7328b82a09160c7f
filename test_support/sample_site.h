#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace pelk_test {

// The sample site of the source tree (samples/).
std::filesystem::path SampleSiteFolder();

// Copies the sample site into the temporary folder and returns the folder as a program folder
// (with a trailing "/"). The web control server's [HTTP] Port is moved to a port that was free
// a moment ago, so that runs side by side do not contend for one port. With disableBlackout,
// every skin's BlackOut gets Stop="0000", which switches the blackout off, so that whatever runs
// on the real clock shows the same screens at any hour. Throws std::runtime_error when the copy
// or a change fails.
std::string CopySampleSite(const TTempFolder& temp, bool disableBlackout);

// Copies the sample site for a run of the lane on the real clock: the blackout switched off,
// [DEBUG] Verbose set to verbose and, like the web control server's port, the NewPOS 6 register
// of data/posadaptors.xml moved to a port that was free a moment ago. Returns that port.
std::uint16_t CopySampleSiteForLane(const TTempFolder& folder, int verbose);

// Puts the built loyalty program into the copy's rwd_module/ folder, where the sample's
// [FIDELITY_MODULE] runs it, and points its settings at a loyalty service on 127.0.0.1:port.
void InstallLoyaltyModule(const TTempFolder& site, const std::string& program, int port);

// Gives key the value in the section of a settings file, names as written, every other line
// kept; throws std::runtime_error when the section has no such key.
void SetIniValue(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// Replaces the first occurrence of from in the file by to; throws when it has none.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to);

}  // namespace pelk_test
