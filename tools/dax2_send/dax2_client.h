#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sending side of the zip-package connector's frame: 8 bytes of identifier, the payload's
// length as 32-bit big-endian, the payload.

// The identifier is cut or padded with blanks to 8 bytes; length replaces the payload's own.
std::string Dax2Frame(std::string_view identifier, std::string_view payload,
                      std::optional<std::uint32_t> length = std::nullopt);

// How one frame is sent.
struct TDax2SendPlan {
    std::string Identifier = "PELKSEND";
    // A length field other than the payload's.
    std::optional<std::uint32_t> Length;
    // Offsets at which the frame is cut into separate writes.
    std::vector<std::size_t> Splits;
    // Pause before each write after the first.
    std::chrono::milliseconds Delay{0};
    // Sends only this many bytes of the frame, then ends the sending side.
    std::optional<std::size_t> CloseAfter;
    // How long to wait for the reply.
    std::chrono::milliseconds ReplyWait{5000};
};

struct TDax2SendResult {
    // What the display answered (4F 03 for a stored archive).
    std::string Reply;
    // The display closed the connection.
    bool Closed = false;
};

// The frame's bytes as the plan's writes.
std::vector<std::string> Dax2Writes(std::string_view frame, const TDax2SendPlan& plan);

// Connects, sends one frame as planned and waits for the two reply bytes, the close or the
// limit. Throws std::system_error when the connection or a write fails.
TDax2SendResult SendDax2Frame(const std::string& host, std::uint16_t port, std::string_view payload,
                              const TDax2SendPlan& plan);
