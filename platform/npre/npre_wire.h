#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "npre_abi.h"

// The layer's datagrams: one UDP datagram per message, little-endian. Bytes 0-31 are the
// record's (the kind at 18), bytes 32-35 the mark "NPM1" where the record holds the payload
// address, then the payload, as many bytes as the length at 28 says.

inline constexpr std::size_t NpreHeaderSize = 36;
// The largest UDP payload over IPv4.
inline constexpr std::size_t NpreMaxDatagramSize = 65507;

struct TNpreWireMessage {
    std::array<char16_t, NPRE_RESOURCE_LENGTH> Resource{};
    std::uint16_t Command = 0;
    std::uint16_t Kind = NPRE_KIND_REQUEST;
    std::int32_t Parameters = 0;
    std::int32_t Reserved = 0;
    std::string Payload;
};

// The name's first eight units, zero-filled behind a shorter one.
std::array<char16_t, NPRE_RESOURCE_LENGTH> NpreResourceField(std::u16string_view name);

std::string EncodeNpreDatagram(const TNpreWireMessage& message);

// The message of a datagram of the expected kind; without one, why names the fault.
std::optional<TNpreWireMessage> DecodeNpreDatagram(std::string_view datagram,
                                                   std::uint16_t expectedKind, std::string& why);

// The record that a handler is given for a request: its fields, and as its payload the text
// payloadText, which holds the request's payload and one zero byte after it and outlives the
// record.
NpreMsgRecord NpreRequestRecord(const TNpreWireMessage& request, const std::string& payloadText);

// The response datagram's message for a record that a handler returned: its fields, the kind
// of a response, and the payload's bytes as its length says.
TNpreWireMessage NpreResponseFromRecord(const NpreMsgRecord& record);
