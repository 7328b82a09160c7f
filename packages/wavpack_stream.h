#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Receives decoded bytes in order; may throw, which ends the decoding.
using TByteSink = std::function<void(std::string_view bytes)>;

// Decodes a WavPack stream that keeps its RIFF header and trailer as wrappers back into the
// bytes of the original file, handed to write in order. Returns the empty text, or why the
// stream does not decode whole (an error in a block, samples missing).
std::string DecodeWavPackStream(std::string_view stream, const TByteSink& write);
