#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Windows file attribute bits, mapped onto what Linux knows of a file: hidden is a name that
// starts with "."; read-only is a clear owner write bit; system is anything that is neither a
// regular file nor a folder. faSymLink marks a symbolic link (the other bits then describe its
// target, as Windows reports a reparse point).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faSymLink = 0x400;

struct TFileStatus {
    int Attr = 0;
    std::int64_t Size = 0;
};

// Attributes and size of the entry at path exactly as given (no case resolution); nothing when
// there is no entry. A dangling link counts as a system file.
std::optional<TFileStatus> ReadFileStatus(const std::string& path);

// The attributes of a file or folder, or -1 when it does not exist.
int FileGetAttr(std::string_view fileName);
// Writes the read-only attribute (setting it clears every write bit, clearing it adds the owner's
// write bit); hidden and system follow from the name and the kind of file and do not change.
// Returns 0 or the error code of the failure.
int FileSetAttr(std::string_view fileName, int attr);
