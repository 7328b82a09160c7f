/*
 * Builds the padded header of a file push and sends a planned push over one connection.
 * SendFileTransfer turns the plan's split offsets, counted over header and content as one stream,
 * into separate writes for each part. It sends the header, optionally waits for an early close,
 * then sends the content and half-closes to wait for the display's close. A close by the peer
 * during sending is reported in the result, not thrown.
 */
#include "file_transfer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "newpos6_message.h"
#include "sim_connection.h"

namespace {

// These two errors are how a write fails once the other side has closed the connection.
bool IsClosedByPeer(const std::system_error& error) {
    return error.code() == std::errc::broken_pipe || error.code() == std::errc::connection_reset;
}

// The offsets within [begin, end), made relative to begin.
std::vector<std::size_t> OffsetsWithin(const std::vector<std::size_t>& offsets, std::size_t begin,
                                       std::size_t end) {
    std::vector<std::size_t> within;
    for (const std::size_t offset : offsets) {
        // Offsets equal to begin or end are dropped, since the part boundary is a cut anyway.
        // Example: splits {100, 500, 700} with a 500-byte header give header cuts {100} and
        // content cuts {200}.
        if (offset > begin && offset < end)
            within.push_back(offset - begin);
    }
    std::sort(within.begin(), within.end());
    return within;
}

}  // namespace

std::string BuildFileHeader(std::string_view alias, std::string_view name, std::string_view size) {
    std::string header =
        std::string(alias) + "|" + std::string(name) + "|" + std::string(size) + " ";
    if (header.size() > FileHeaderSize)
        throw std::invalid_argument("the header takes " + std::to_string(header.size()) +
                                    " bytes, more than " + std::to_string(FileHeaderSize));
    header.resize(FileHeaderSize, ' ');
    return header;
}

TFileTransferResult SendFileTransfer(const std::string& host, std::uint16_t port,
                                     const TFileTransferPlan& plan) {
    // Without Cut the whole content is sent; a Cut beyond the content's size also leaves it whole,
    // since substr clamps the length.
    const std::string_view content =
        std::string_view(plan.Content).substr(0, plan.Cut.value_or(plan.Content.size()));
    const std::size_t headerSize = plan.Header.size();
    const std::vector<std::string> headerWrites =
        SplitAt(plan.Header, OffsetsWithin(plan.Splits, 0, headerSize));
    const std::vector<std::string> contentWrites =
        SplitAt(content, OffsetsWithin(plan.Splits, headerSize, headerSize + content.size()));

    TSimConnection connection(host, port);
    bool first = true;
    const auto send = [&](const std::string& write) {
        if (!first && plan.Delay.count() > 0)
            std::this_thread::sleep_for(plan.Delay);
        first = false;
        connection.Send(write);
    };
    TFileTransferResult result;
    try {
        for (const std::string& write : headerWrites)
            send(write);
        // The early close is looked for only after the whole header has gone out.
        if (plan.HeaderWait.count() > 0 && connection.WaitForAnswer(plan.HeaderWait).Closed) {
            result.ClosedEarly = result.Closed = true;
            return result;
        }
        for (const std::string& write : contentWrites) {
            send(write);
            // Counted only after the write returns, so after a failed write it tells how much
            // content got through.
            result.ContentSent += write.size();
        }
    } catch (const std::system_error& e) {
        if (!IsClosedByPeer(e))
            throw;
        result.ClosedEarly = result.Closed = true;
        return result;
    }
    // Shutting down the write side marks the end of the file, which has no length of its own
    // beyond the connection's end.
    connection.ShutdownWrite();
    result.Closed = connection.WaitForClose(plan.CloseWait).Closed;
    return result;
}
