#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Replaces a file's content in one step, so that a reader sees either the old file or the new
// one, never a part. The content goes to a fresh file in the same folder, flushed to disk, that
// is then renamed over the file. The new file takes the old one's mode and owner (where the
// writer may not give it the old owner, it keeps the mode and the writer owns it); a file that
// did not exist gets the usual mode of a new file. With `mode` given the file gets exactly that
// mode and the writer as its owner. A symbolic link keeps pointing at its target, whose content
// is replaced. Throws std::system_error; the old file is then untouched.
void WriteFileAtomically(const std::string& fileName, std::string_view content,
                         std::optional<mode_t> mode = std::nullopt);

// Writes a file that must not exist yet, in one step: the content goes to a fresh file in the
// same folder, flushed to disk, that is then linked to the name, so a reader sees the whole
// file or none, and a file that appeared meanwhile is never replaced. The file gets the usual
// mode of a new file. Throws std::system_error (EEXIST when the name is taken); nothing is left
// behind.
void WriteNewFileAtomically(const std::string& fileName, std::string_view content);
