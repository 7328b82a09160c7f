#pragma once

#include <cstdint>

// Rounds to the nearest integer, halves to the even neighbour (2.5 gives 2, 3.5 gives 4), as
// the original's Round did. Values beyond the 64-bit range give its nearest end; NaN gives 0.
std::int64_t RoundHalfEven(double value);
