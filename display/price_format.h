#pragma once

#include <optional>
#include <string>
#include <string_view>

// The price column's Format comes from a skin file, so it is never handed to a C formatter. It
// is read here as a format with one string argument, the price text:
//   "%%"                          a percent sign;
//   "%" [index ":"] ["-"] [width] ["." precision] ("s" | "S")
//                                 the price text; the precision cuts it to that many characters,
//                                 the width pads it with blanks on the left ("-": on the right).
// A placeholder without an index takes the argument after the one the previous placeholder
// took (the first takes argument 0), so "%s %0:s" shows the price twice while "%s%s" asks for
// a second argument. The result is empty when the format asks for an argument other than 0,
// holds another conversion, or a placeholder is malformed; the caller then shows the price
// text unchanged. A format without placeholders gives itself.
std::optional<std::string> TryFormatPrice(std::string_view format, std::string_view price);
