#pragma once

#include <string>
#include <string_view>

// The numbered "zupdate" line for a result of CopyDirectory, 400 to 406: "400 All files copied
// successfully" and so on. A tag such as "QKT" goes between the number and the text.
std::string CopyResultText(int result, std::string_view tag = {});
