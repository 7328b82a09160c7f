#pragma once

#include <string>

// $XDG_RUNTIME_DIR when it is set, else "/run/lock"; with a trailing "/".
std::string SingleInstanceLockFolder();
