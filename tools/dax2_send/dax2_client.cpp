/*
 * Builds one frame for the zip-package connector and sends it. Dax2Frame lays out the identifier,
 * the 32-bit big-endian length and the payload. Dax2Writes cuts that frame into the writes a plan
 * asks for. SendDax2Frame sends those writes over one TSimConnection, then gathers reply bytes
 * until two have come, the peer has closed or the plan's wait has run out. The plan's CloseAfter
 * both shortens the frame in Dax2Writes and makes SendDax2Frame shut down the sending side after
 * the last write.
 */
#include "dax2_client.h"

#include <algorithm>
#include <thread>

#include "sim_connection.h"

namespace {

constexpr std::size_t IdentifierSize = 8;
constexpr std::size_t ReplySize = 2;

}  // namespace

std::string Dax2Frame(std::string_view identifier, std::string_view payload,
                      std::optional<std::uint32_t> length) {
    // Cut to 8 bytes first, then padded with blanks: "ABC" becomes "ABC     " and "PELKSENDXY"
    // becomes "PELKSEND".
    std::string frame(identifier.substr(0, IdentifierSize));
    frame.resize(IdentifierSize, ' ');
    const std::uint32_t size = length.value_or(static_cast<std::uint32_t>(payload.size()));
    // Most significant byte first, so a size of 258 is written as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    frame += payload;
    return frame;
}

std::vector<std::string> Dax2Writes(std::string_view frame, const TDax2SendPlan& plan) {
    if (plan.CloseAfter)
        frame = frame.substr(0, *plan.CloseAfter);
    std::vector<std::size_t> cuts = plan.Splits;
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> writes;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        // After sorting, cuts that repeat, are 0, or fall at or past the frame's end are skipped;
        // for a 20-byte frame, splits {30, 5, 5} give bytes 0-4 and 5-19.
        if (cut <= start || cut >= frame.size())
            continue;
        writes.emplace_back(frame.substr(start, cut - start));
        start = cut;
    }
    // An empty frame (CloseAfter 0) still yields one empty write, so the list is never empty.
    if (start < frame.size() || writes.empty())
        writes.emplace_back(frame.substr(start));
    return writes;
}

TDax2SendResult SendDax2Frame(const std::string& host, std::uint16_t port, std::string_view payload,
                              const TDax2SendPlan& plan) {
    const std::string frame = Dax2Frame(plan.Identifier, payload, plan.Length);
    TSimConnection connection(host, port);
    const std::vector<std::string> writes = Dax2Writes(frame, plan);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i > 0 && plan.Delay.count() > 0)
            std::this_thread::sleep_for(plan.Delay);
        connection.Send(writes[i]);
    }
    // Ending the sending side tells the display no more bytes follow the shortened frame.
    if (plan.CloseAfter)
        connection.ShutdownWrite();

    TDax2SendResult result;
    const auto deadline = std::chrono::steady_clock::now() + plan.ReplyWait;
    // One answer may carry more than two bytes; all of them are kept in Reply.
    while (result.Reply.size() < ReplySize && !result.Closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is taken afresh each pass, so several partial answers together never wait
        // longer than ReplyWait.
        if (left.count() <= 0)
            break;
        const TSimAnswer answer = connection.WaitForAnswer(left);
        result.Reply += answer.Bytes;
        result.Closed = answer.Closed;
    }
    return result;
}
