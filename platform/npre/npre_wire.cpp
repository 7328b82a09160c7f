/*
 * Converts TNpreWireMessage to and from the datagram layout with its 36-byte header, and between
 * wire messages and the NpreMsgRecord that handlers see. Encoding writes the eight resource units,
 * command, kind, parameters, reserved and payload length little-endian, then the mark and the
 * payload. Decoding checks size, mark, kind and length in that order before it reads any other
 * field, and names the first failed check in why. The record helpers fix the kind to request or
 * response. The request record borrows the caller's payload text, while the response copies as
 * many payload bytes as the record's length says.
 */
#include "npre_wire.h"

#include <algorithm>

namespace {

// Written at bytes 32-35, where a record would hold its payload address.
constexpr std::string_view Mark = "NPM1";

// Appends the low size bytes of value, least significant first; 0x1234 with size 2 gives 0x34 and
// then 0x12.
void PutLittleEndian(std::string& out, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The cast to unsigned char keeps bytes above 0x7F from sign-extending into the higher bits; the
// caller must have checked that offset + size lies inside bytes.
std::uint32_t GetLittleEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
                 << (8 * i);
    return value;
}

}  // namespace

std::array<char16_t, NPRE_RESOURCE_LENGTH> NpreResourceField(std::u16string_view name) {
    std::array<char16_t, NPRE_RESOURCE_LENGTH> field{};
    // A longer name is cut to the field's size, and a shorter one leaves the rest of the
    // value-initialised array zero.
    std::copy_n(name.begin(), std::min(name.size(), field.size()), field.begin());
    return field;
}

std::string EncodeNpreDatagram(const TNpreWireMessage& message) {
    std::string datagram;
    datagram.reserve(NpreHeaderSize + message.Payload.size());
    for (const char16_t unit : message.Resource)
        PutLittleEndian(datagram, unit, 2);
    PutLittleEndian(datagram, message.Command, 2);
    PutLittleEndian(datagram, message.Kind, 2);
    PutLittleEndian(datagram, static_cast<std::uint32_t>(message.Parameters), 4);
    PutLittleEndian(datagram, static_cast<std::uint32_t>(message.Reserved), 4);
    PutLittleEndian(datagram, static_cast<std::uint32_t>(message.Payload.size()), 4);
    datagram += Mark;
    datagram += message.Payload;
    return datagram;
}

std::optional<TNpreWireMessage> DecodeNpreDatagram(std::string_view datagram,
                                                   std::uint16_t expectedKind, std::string& why) {
    // Checked first, so every fixed offset read below lies inside the datagram.
    if (datagram.size() < NpreHeaderSize) {
        why = "shorter than " + std::to_string(NpreHeaderSize) + " bytes";
        return std::nullopt;
    }
    if (datagram.substr(32, Mark.size()) != Mark) {
        why = "no mark";
        return std::nullopt;
    }
    TNpreWireMessage message;
    message.Kind = static_cast<std::uint16_t>(GetLittleEndian(datagram, 18, 2));
    // The kind is read and checked before the length, so a datagram of the wrong kind is reported
    // as such even if its length is also off.
    if (message.Kind != expectedKind) {
        why = "kind " + std::to_string(message.Kind) + " where " + std::to_string(expectedKind) +
              " belongs";
        return std::nullopt;
    }
    const std::uint32_t length = GetLittleEndian(datagram, 28, 4);
    // The subtraction cannot wrap because the header size was checked; a 40-byte datagram
    // declaring 3 bytes gives 4 != 3 and is rejected, as is any short one.
    if (datagram.size() - NpreHeaderSize != length) {
        why = "size " + std::to_string(datagram.size()) + " for a payload of " +
              std::to_string(length) + " bytes";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < message.Resource.size(); ++i)
        message.Resource[i] = static_cast<char16_t>(GetLittleEndian(datagram, 2 * i, 2));
    message.Command = static_cast<std::uint16_t>(GetLittleEndian(datagram, 16, 2));
    message.Parameters = static_cast<std::int32_t>(GetLittleEndian(datagram, 20, 4));
    message.Reserved = static_cast<std::int32_t>(GetLittleEndian(datagram, 24, 4));
    // The payload is copied, so the message outlives the datagram view.
    message.Payload = std::string(datagram.substr(NpreHeaderSize));
    return message;
}

NpreMsgRecord NpreRequestRecord(const TNpreWireMessage& request, const std::string& payloadText) {
    NpreMsgRecord record{};
    std::copy(request.Resource.begin(), request.Resource.end(), record.Msg_Resource);
    record.Msg_Command = request.Command;
    // The kind is set to request whatever the wire message held.
    record.Msg_Kind = NPRE_KIND_REQUEST;
    record.Msg_Parameters = request.Parameters;
    record.Msg_Reserved = request.Reserved;
    record.Msg_PayloadLength = static_cast<std::uint32_t>(request.Payload.size());
    // The record points into payloadText, so it is usable only while that string lives; the length
    // is the payload's and leaves out the zero byte after it.
    record.Msg_pPayload = payloadText.data();
    return record;
}

TNpreWireMessage NpreResponseFromRecord(const NpreMsgRecord& record) {
    TNpreWireMessage message;
    std::copy(std::begin(record.Msg_Resource), std::end(record.Msg_Resource),
              message.Resource.begin());
    message.Command = record.Msg_Command;
    // The kind is set to response regardless of the record's Msg_Kind.
    message.Kind = NPRE_KIND_RESPONSE;
    message.Parameters = record.Msg_Parameters;
    message.Reserved = record.Msg_Reserved;
    // A null payload address gives an empty payload even when the record's length is not zero.
    if (record.Msg_pPayload != nullptr)
        message.Payload.assign(record.Msg_pPayload, record.Msg_PayloadLength);
    return message;
}
