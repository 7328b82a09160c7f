#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// File functions shared by the subsystems. Paths are written Windows-style: "\" and "/" both
// delimit, and existing components are found without regard to case (ResolvePath). A mask is a
// path whose last component may hold the wildcards * and ? (file_search.h).

// Makes a file ready to be written: creates its folder with all missing parents and clears its
// read-only, hidden and system attributes. The result is inverted: true only when something
// failed with an exception (the folder could not be created), false otherwise, also when the
// attributes were not changed.
bool PrepareFile(std::string_view fileName);

// Clears the read-only, hidden and system attributes of a file; 0 or the error code.
int CorrectAllAtributes(std::string_view fileName);

// A settings file: a name or path ending in ".ini", in any letter case. The settings hold
// share and host passwords, so nothing that shows files to people may show these.
bool IsSettingsFile(std::string_view name);

// Whether path names something below folder, symbolic links followed; neither needs to exist.
bool IsInsideFolder(std::string_view path, std::string_view folder);

// True when the file was absent or has been deleted.
bool DeleteFileIfExists(std::string_view fileName);

// Size of the first normal file matching the name or mask, -1 when none matches.
std::int64_t FileSizeByName(std::string_view fileNameOrMask);

// Deletes every normal file (not a folder, hidden or system file) that matches the mask.
// 0 all deleted; 1 nothing matched; 2 the first deletion failed and no other file was tried;
// 3 a later deletion failed (the others were still tried).
int DeleteFilesByMask(std::string_view mask);

// Full names of the normal files matching folder + mask, in listing order. Folder and mask are
// joined as they are, so the folder needs its own trailing delimiter.
std::vector<std::string> ListFiles(std::string_view folder, std::string_view mask);

// How CopyDirectory treats files; the recursive copies share the mode and may change it.
constexpr int CopyModeAsk = 0;       // new files copied; for existing ones the question decides
constexpr int CopyModeYesToAll = 1;  // every file copied, existing targets replaced
constexpr int CopyModeNoToAll = 2;   // no file copied

enum class TOverwriteAnswer { Yes, No, Cancel, NoToAll, YesToAll };
// Asked in CopyModeAsk with the question "OverWrite <target> ?".
using TOverwriteQuestion = std::function<TOverwriteAnswer(const std::string& question)>;

// Copies every entry matching the source mask, recursively (sub-folders are searched with the
// same last component), into the folder part of target: a target without a trailing delimiter
// names its parent folder. Symbolic links are skipped, neither the link nor its target copied.
// A file replaces its target by a rename, so readers never see it half written. Without a
// question callback the answer is No.
// 0 everything handled; 1 nothing matched (also in a sub-folder); 2 a file copy failed;
// 4 a folder could not be created; 5 cancelled. The first result other than 0 ends the copy.
int CopyDirectory(std::string_view sourceMask, std::string_view target, int& mode,
                  const TOverwriteQuestion& askOverwrite = {});

// Deletes every entry matching the mask, recursively, and the emptied folders. A symbolic link
// is removed itself, never what it points to. 1 when nothing matched, otherwise how the last
// entry went (0 deleted, 1 not).
int DeleteTree(std::string_view mask);

// The name with its extension (from the last "." of its last component on) replaced by ext,
// or with ext appended when it has none.
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);

// The error page that belongs to a page: fidOut.html gives fidOutError.html.
std::string ErrorPageName(std::string_view pageName);
