#pragma once

#include <string>
#include <string_view>

#include "temp_folder.h"

namespace pelk_test {

// The text of every log file of the category in the folder's "Debug" folder, in name order.
// Stop the test's TLogWriter first, so that every queued line is written.
std::string ReadLogCategory(const TTempFolder& folder, std::string_view prefix);

}  // namespace pelk_test
