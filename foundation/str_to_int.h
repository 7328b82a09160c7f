#pragma once

#include <cstdint>
#include <string_view>

// The one integer parser of the program. Leading blanks are allowed, trailing ones are not; an
// optional sign; decimal digits, or hexadecimal after "$" or "0x". Decimal values must fit a
// signed 32-bit integer; hexadecimal ones may use all 32 bits and wrap ("$FFFFFFFF" is -1).
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);

// The same syntax where decimal values may use the signed 64-bit range, for callers that work
// on a value before they narrow it. Hexadecimal values keep their 32-bit meaning: "$FFFFFFFF"
// is -1 here too.
bool TryStrToInt64(std::string_view text, std::int64_t& value);
