#pragma once

#include <string>

// The folder of the program's run-time files (the single-instance lock, channels to other
// processes of the same user): $XDG_RUNTIME_DIR when it is set, which is the user's own; else
// the user's own folder "pelk-" + user id in the shared "/run/lock". With a trailing "/".
std::string SingleInstanceLockFolder();

// Makes sure that only this user can put files into the folder: creates it with mode 0700
// when it is missing. Throws std::system_error when it cannot be made, and when what stands
// there is no folder of this user's own closed to others (a link, a file, a folder of another
// owner or with rights for others): such a folder is not used.
void ForceOwnFolder(const std::string& folder);
