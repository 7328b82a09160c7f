#pragma once

#include <string>
#include <string_view>

// The bytes as hexadecimal pairs separated by blanks, as the simulators report what they got.
std::string HexBytes(std::string_view bytes);
