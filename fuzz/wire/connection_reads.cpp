/*
 * Turns one fuzzer input into the reads of a connection and plays them through a listener, so a
 * wire target sees its stream split at points the input chooses.
 */
#include "connection_reads.h"

#include <algorithm>

#include "fuzz_support.h"
#include "xml_tcp_listener.h"

namespace pelk_fuzz {

std::vector<std::string_view> ConnectionReads(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> reads;
    if (size == 0)
        return reads;
    // Cuts are capped so that their length fields fit in the input: with size 4, (4 - 1) / 2 gives
    // 1 cut, even when data[0] % 16 is 15.
    const std::size_t cuts = std::min<std::size_t>(data[0] % 16, (size - 1) / 2);
    const std::size_t header = 1 + 2 * cuts;
    std::string_view stream(reinterpret_cast<const char*>(data) + header, size - header);
    for (std::size_t cut = 0; cut < cuts; ++cut) {
        const std::uint8_t* field = data + 1 + 2 * cut;
        const std::size_t length =
            std::min<std::size_t>(field[0] | field[1] << 8, stream.size());
        if (length > 0)
            reads.push_back(stream.substr(0, length));
        stream.remove_prefix(length);
    }
    if (!stream.empty())
        reads.push_back(stream);
    return reads;
}

void PlayConnection(TXMLTCPListener& listener, const std::uint8_t* data, std::size_t size) {
    const TXMLTCPListener::TPeer peer{"10.0.0.7", 40001};
    for (const std::string_view read : ConnectionReads(data, size)) {
        if (listener.Receive(peer, read) == TXMLTCPListener::TReadReply::Close)
            break;
    }
    // The end is signalled even after a Close, and queued events then run, so the connection's
    // teardown happens within this input.
    listener.ReceiveEnd(peer);
    ProcessPendingEvents();
}

}  // namespace pelk_fuzz
