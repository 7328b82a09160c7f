/*
 * Reads and writes the pending-archive list as plain file names, one a line: loading joins each
 * name to the receive folder and drops names that do not qualify, and saving strips each path back
 * to its name and replaces the whole file in one step.
 */
#include "pending_archives.h"

#include <filesystem>
#include <fstream>

#include "atomic_file.h"
#include "paths.h"
#include "storable_name.h"

std::deque<std::string> LoadPendingArchives(const std::string& receiveFolder) {
    std::deque<std::string> archives;
    std::ifstream list(receiveFolder + PendingArchivesFile);
    std::string name;
    // A missing list leaves the stream failed, so the loop never runs and the result is empty.
    while (std::getline(list, name)) {
        // Only plain names of this folder count; anything else was not written by us.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            continue;
        const std::string archive = receiveFolder + name;
        std::error_code error;
        // Names whose file is gone or is not a regular file are dropped; passing error keeps a
        // failed check from throwing.
        if (std::filesystem::is_regular_file(archive, error))
            archives.push_back(archive);
    }
    return archives;
}

void SavePendingArchives(const std::string& receiveFolder,
                         const std::deque<std::string>& archives) {
    std::string content;
    // Only the file name is written, so a later load rebuilds the same full path from
    // receiveFolder.
    for (const std::string& archive : archives)
        content += ExtractFileName(archive) + "\n";
    WriteFileAtomically(receiveFolder + PendingArchivesFile, content);
}
