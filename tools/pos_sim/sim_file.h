#pragma once

#include <string>

// The whole content of a file the simulator sends; throws std::runtime_error when it cannot be
// read.
std::string ReadBytes(const std::string& fileName);
