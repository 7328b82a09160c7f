#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_order.h"

// The messages of a NewPOS 6 register, built from a neutral order description.

// The standard message as UTF-8 XML text (no declaration): Header, Order, its Item elements
// and, per item, one Grill element for each grill and side (deeper lines are not part of this
// format).
std::string BuildNewpos6Standard(const TSimOrder& order);
// The extended message as UTF-8 XML text (no declaration): Order with Item elements, each
// holding its Product with the grills (Grill) and sides (Product) nested below it, then one
// Choice per choice code and one GrillInfo Component per grill-info code.
std::string BuildNewpos6Extended(const TSimOrder& order);

// The status bit that an extended message sends for an order state; 0 for a state that has
// none.
std::int32_t ExtendedStatusOfState(std::int32_t state);

struct TNewpos6FrameOptions {
    // Only logged by the display; cut or padded with blanks to 8 characters.
    std::string Signature = "POSSIM01";
    std::uint8_t Version = 1;
    // Sends the checksum plus one.
    bool CorruptChecksum = false;
    // Sent in place of the 8 upper-case hexadecimal length digits, as given.
    std::optional<std::string> LengthText;
};

// XOR of all payload bytes.
std::uint8_t Newpos6Checksum(std::string_view payload);
// The 18-byte header followed by the payload bytes, which go out as they are: a standard
// message is sent in the display's "ANSI" code page (ConvertFromUtf8).
std::string FrameNewpos6(std::string_view payload, const TNewpos6FrameOptions& options = {});

// The bytes cut at the given offsets (ascending; ones outside the bytes are ignored), for
// writes that split a frame.
std::vector<std::string> SplitAt(std::string_view bytes, const std::vector<std::size_t>& offsets);
