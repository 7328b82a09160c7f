#pragma once

#include <string>
#include <string_view>

// "\" becomes "/"; UNC texts ("\\host\share") are left as they are for the share helpers.
std::string NormalizePath(std::string_view path);

// The path made absolute against the folder base, "\" turned into "/" and "." and ".."
// components folded; an absolute path only gets the latter two.
std::string AbsolutePath(std::string_view base, std::string_view path);

// Folder of the running executable, with a trailing "/".
std::string ExecutableFolder();
// PELK's program folder: PELK_HOME when it is set, else the executable's folder.
std::string PelkProgramFolder();

// The program folder every relative path is resolved against, with a trailing "/". The
// executable's folder until start-up sets it.
std::string ProgramFolder();
void SetProgramFolder(std::string_view folder);

// Finds a path the way Windows would: the exact path when it exists, else each existing
// component matched without regard to ASCII case (the first in listing order), and the
// components that do not exist yet appended as given. The path is normalised first; a
// relative path is taken against base, or against the current folder when base is empty.
std::string ResolvePath(std::string_view path);
std::string ResolvePath(std::string_view base, std::string_view relative);

// The part of the path after its last "/" or "\"; the whole text when it has neither.
std::string ExtractFileName(std::string_view path);

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
