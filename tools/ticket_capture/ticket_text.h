#pragma once

#include <string>
#include <string_view>

// The job bytes of a receipt printer as a person reads them: text decoded from code page 437,
// every line end (CR, LF or CR LF) a line end, and each printer command in brackets with its
// arguments as numbers, such as «ESC E 1» or «GS ! 17». Picture and bar-code data stay out of
// the text; other control bytes show as «0x1C».
std::string ReadableTicketText(std::string_view job);
