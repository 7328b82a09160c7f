#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Draws every picture of the sample site and writes it under siteFolder (the "graphics" tree:
// item pictures, slides, side-bar pictures, screen backgrounds, the logo, the tender picture and
// the crew camera's offline picture), creating the folders. The format follows each file's extension; JPEG files are
// written at quality 80. Returns the paths written, relative to siteFolder with "/" between
// their parts, in writing order. Throws std::runtime_error when a file cannot be written.
std::vector<std::string> WriteSampleImages(const std::filesystem::path& siteFolder);
