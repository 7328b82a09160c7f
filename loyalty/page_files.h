#pragma once

#include <string>
#include <string_view>

// File names and copies of the pages that the display shows.

// The name with its extension (from the last "." of its last component on) replaced by ext,
// or with ext appended when it has none.
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);

// The error page that belongs to a page: fidOut.html gives fidOutError.html.
std::string ErrorPageName(std::string_view pageName);

// Copies a file to a name that must be free; a reader sees the whole copy or none. Throws
// std::system_error when the source cannot be read or the target exists.
void CopyFileNoReplace(const std::string& source, const std::string& target);
