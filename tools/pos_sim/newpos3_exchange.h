#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The register's side of the NewPOS 3 messaging: one request datagram sent to the multicast
// group, and the wait for the unicast response.

struct TNewpos3Request {
    std::string Resource;
    std::uint16_t Command = 0;
    std::int32_t Parameters = 0;
    std::string Payload;
};

inline constexpr const char* Newpos3DefaultGroup = "231.0.0.233";
inline constexpr std::uint16_t Newpos3DefaultPort = 6666;

// The request as one datagram; the resource (UTF-8) keeps its first eight UTF-16 units.
std::string BuildNewpos3Datagram(const TNewpos3Request& request);

// Sends the datagram to the group and port and waits up to the limit for a response datagram;
// its payload, or none when no well-formed response came in time. Throws std::system_error
// when the group is not an IPv4 address or the datagram cannot be sent.
std::optional<std::string> ExchangeNewpos3(const std::string& group, std::uint16_t port,
                                           std::string_view datagram,
                                           std::chrono::milliseconds limit);
