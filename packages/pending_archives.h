#pragma once

#include <deque>
#include <string>

// The archives that the connector acknowledged and has not extracted yet, written down in its
// receive folder (PendingArchivesFile), one file name a line, so that a restart queues them
// again. Received archives stay in the folder after extraction, so the folder alone cannot tell
// which are pending.

// The listed archives (receive folder + name) that still exist, in their order; nothing when
// there is no list.
std::deque<std::string> LoadPendingArchives(const std::string& receiveFolder);
// Replaces the list in one step; throws std::system_error.
void SavePendingArchives(const std::string& receiveFolder, const std::deque<std::string>& archives);
