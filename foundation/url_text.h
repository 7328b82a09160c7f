#pragma once

#include <string>
#include <string_view>

// One path segment with every byte but the unreserved ones (letters, digits, "-._~")
// percent-encoded, so that outside text cannot add segments or a query to a path.
std::string UrlEncode(std::string_view text);

// Every "%" followed by two hexadecimal digits becomes that byte; with plusAsBlank (the form
// encoding of query and body parameters) every "+" becomes a blank. A "%" without two digits
// stays as it is. The result may hold any byte, NUL and invalid UTF-8 included.
std::string UrlDecode(std::string_view text, bool plusAsBlank);
