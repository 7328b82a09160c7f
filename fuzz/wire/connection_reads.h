#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TXMLTCPListener;

namespace pelk_fuzz {

// The reads of one connection, cut from a fuzzer input: the first byte gives how many cuts
// follow (its value modulo 16), each a 16-bit little-endian read length; the bytes after them
// are the connection's stream, taken in reads of those lengths (bounded by what is left, empty
// ones skipped) and the rest as the last read. An input "\0" + stream is the stream in one read.
std::vector<std::string_view> ConnectionReads(const std::uint8_t* data, std::size_t size);

// Plays one register connection through the listener as its socket events do: the reads of
// the input until the listener closes the connection, then the connection's end.
void PlayConnection(TXMLTCPListener& listener, const std::uint8_t* data, std::size_t size);

}  // namespace pelk_fuzz
