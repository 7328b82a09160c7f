#pragma once

#include <string>

// Full file name of the running program, however long; empty when the system cannot tell.
std::string GetModuleName();

// The program's four-part version (major.minor.release.build) as text, cut to partCount parts:
// fewer than 2 give the major number alone, more than 4 give all four. The version is built
// into the program, so it can always be read.
std::string GetAppVersion(int partCount);
