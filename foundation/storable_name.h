#pragma once

#include <string_view>

// The connector's list of acknowledged archives not extracted yet, in its receive folder. That
// folder is also where the file receiver stores what registers push, so the name is kept here,
// where both can see it.
inline constexpr const char* PendingArchivesFile = "dax2_pending.txt";

// Whether a file name that a peer announced (one component, no folder) may be stored in the
// shared receive folder. Refused: an empty name or one of blanks only, one with a control
// character, one beginning with "." (".", "..", the staging files of files being written), and
// the names of the connector's own files, in any letter case: its pending list and its archives
// ("yymmdd-hhnnss" followed by a counter of two digits or more and ".zip").
bool IsStorableName(std::string_view name);
