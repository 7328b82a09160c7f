/*
 * File-system chores for Windows-style paths: creating folders, clearing attributes, deleting and
 * copying by wildcard mask, and checks on containment and extensions. Masks go through
 * SplitSearchMask and FindEntries. Names are joined to the resolved Folder. Copy and delete
 * recurse into subfolders with the same mask, so a subfolder whose own name does not match the
 * mask is not visited. Most functions return 0 for success and a small per-function code
 * otherwise.
 */
#include "file_utils.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "file_attributes.h"
#include "file_search.h"
#include "paths.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

// A lone "/" is kept so the root does not become empty. Example: "a/b//" gives "a/b".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The absolute path with its symbolic links followed as far as it exists; empty when the
// system cannot tell.
std::filesystem::path CanonicalForm(std::string_view path) {
    // The error_code overloads keep these calls from throwing. weakly_canonical resolves the part
    // of the path that exists and keeps the rest lexically.
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(path), error);
    if (error)
        return {};
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::filesystem::path() : canonical;
}

bool ForceDirectories(const std::string& folder) {
    std::error_code error;
    // create_directories reports no error when the folder already exists, so that case counts as
    // success.
    std::filesystem::create_directories(WithoutTrailingSlashes(folder), error);
    return !error;
}

bool RemoveFile(const std::string& path) {
    // unlink removes files and links, not folders.
    return unlink(path.c_str()) == 0;
}

std::vector<TSearchRec> NormalFiles(std::vector<TSearchRec> entries) {
    std::erase_if(entries, [](const TSearchRec& entry) { return !IsNormalFile(entry); });
    return entries;
}

// Copies to a temporary name beside the target and renames it into place.
bool ReplaceWithCopy(const std::string& source, const std::string& target) {
    // The temporary name sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step. mkstemp creates the file and fills in the XXXXXX.
    // overwrite_existing is needed because that file already exists.
    std::string temporary = target.substr(0, target.rfind('/') + 1) + ".pelk-copy-XXXXXX";
    const int handle = mkstemp(temporary.data());
    if (handle < 0)
        return false;
    close(handle);
    std::error_code error;
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing,
                               error);
    // On any failure the temporary file is removed and the target is left as it was.
    if (error || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

enum class TCopyDecision { Copy, Skip, Cancel };

// What the mode says for one file; asks when it has to, and the answer may change the mode.
TCopyDecision DecideCopy(const std::string& target, int& mode,
                         const TOverwriteQuestion& askOverwrite) {
    // Order matters. YesToAll copies without asking. Any mode other than Ask, NoToAll among them,
    // skips. In Ask mode a missing target is copied without a question.
    if (mode == CopyModeYesToAll)
        return TCopyDecision::Copy;
    if (mode != CopyModeAsk)
        return TCopyDecision::Skip;
    if (!FileExists(target))
        return TCopyDecision::Copy;
    const TOverwriteAnswer answer =
        askOverwrite ? askOverwrite("OverWrite " + target + " ?") : TOverwriteAnswer::No;
    switch (answer) {
        case TOverwriteAnswer::Yes:
            return TCopyDecision::Copy;
        case TOverwriteAnswer::No:
            return TCopyDecision::Skip;
        case TOverwriteAnswer::Cancel:
            return TCopyDecision::Cancel;
        case TOverwriteAnswer::NoToAll:
            // mode is a reference, so NoToAll and YesToAll hold for every later file, including
            // those in recursive calls.
            mode = CopyModeNoToAll;
            return TCopyDecision::Skip;
        case TOverwriteAnswer::YesToAll:
            mode = CopyModeYesToAll;
            return TCopyDecision::Copy;
    }
    // Reached only for a value outside the enum.
    return TCopyDecision::Skip;
}

// Codes: 0 copied or skipped, 2 copy failed, 4 target subfolder not creatable, 5 cancelled. A
// folder's result is whatever CopyDirectory returns for it.
int CopyEntry(const TSearchMask& source, const TSearchRec& entry, const std::string& targetFolder,
              int& mode, const TOverwriteQuestion& askOverwrite) {
    if ((entry.Attr & faDirectory) != 0) {
        const std::string subFolder = ResolvePath(targetFolder + entry.Name);
        if (!ForceDirectories(subFolder))
            return 4;
        return CopyDirectory(source.Folder + entry.Name + "/" + source.Mask, subFolder + "/", mode,
                             askOverwrite);
    }
    switch (DecideCopy(targetFolder + entry.Name, mode, askOverwrite)) {
        case TCopyDecision::Copy:
            break;
        case TCopyDecision::Skip:
            return 0;
        case TCopyDecision::Cancel:
            return 5;
    }
    const bool copied =
        ReplaceWithCopy(source.Folder + entry.Name, ResolvePath(targetFolder + entry.Name));
    return copied ? 0 : 2;
}

}  // namespace

// Returns false when the steps ran and true when one of them threw a std::exception. The result of
// CorrectAllAtributes is not checked. The folder part is everything up to the last "/".
bool PrepareFile(std::string_view fileName) {
    try {
        const std::string path = ResolvePath(fileName);
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        if (!Trim(folder).empty() && !DirectoryExists(folder)) {
            std::filesystem::create_directories(WithoutTrailingSlashes(folder));
        }
        if (!Trim(fileName).empty())
            CorrectAllAtributes(path);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Only the read-only bit has an effect in FileSetAttr, so clearing it adds the owner's write bit.
// Hidden and system are cleared in the value but nothing changes for them.
int CorrectAllAtributes(std::string_view fileName) {
    // A missing file gives -1 here, and FileSetAttr then reports the missing file.
    return FileSetAttr(fileName, FileGetAttr(fileName) & ~(faReadOnly | faHidden | faSysFile));
}

bool IsSettingsFile(std::string_view name) {
    return EndsText(".ini", name);
}

// Both paths are made absolute and canonical, then compared component by component. Example:
// "/data/logs/a.txt" is inside "/data/logs/". "/data/logs" itself is not, since no component is
// left over. "/data/logsX/a" is not either, since whole components must be equal.
bool IsInsideFolder(std::string_view path, std::string_view folder) {
    if (path.empty() || folder.empty())
        return false;
    const std::filesystem::path inner = CanonicalForm(path);
    const std::filesystem::path outer = CanonicalForm(folder);
    if (inner.empty() || outer.empty())
        return false;
    auto innerPart = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
        // A trailing "/" leaves an empty last part.
        if (outerPart->empty() && std::next(outerPart) == outer.end())
            break;
        if (innerPart == inner.end() || *innerPart != *outerPart)
            return false;
    }
    // The leftover component must not be empty, so a trailing "/" on the path itself does not
    // count as something inside.
    return innerPart != inner.end() && !innerPart->empty();
}

bool DeleteFileIfExists(std::string_view fileName) {
    const std::string path = ResolvePath(fileName);
    // True when the file was absent or was removed.
    return !FileExists(path) || RemoveFile(path);
}

// The size of the first normal file in listing order, or -1 when the mask matches none. Folders,
// hidden and system files are skipped.
std::int64_t FileSizeByName(std::string_view fileNameOrMask) {
    for (const TSearchRec& entry : FindEntries(fileNameOrMask)) {
        if (IsNormalFile(entry))
            return entry.Size;
    }
    return -1;
}

// Codes: 1 nothing matched, 2 the first removal failed (nothing more is tried), 3 a later removal
// failed though the rest were still tried. Only normal files are touched.
int DeleteFilesByMask(std::string_view mask) {
    const TSearchMask search = SplitSearchMask(mask);
    const std::vector<TSearchRec> files = NormalFiles(FindEntries(search));
    if (files.empty())
        return 1;
    if (!RemoveFile(search.Folder + files.front().Name))
        return 2;
    int result = 0;
    for (auto file = files.begin() + 1; file != files.end(); ++file) {
        if (!RemoveFile(search.Folder + file->Name))
            result = 3;
    }
    return result;
}

std::vector<std::string> ListFiles(std::string_view folder, std::string_view mask) {
    // folder and mask are joined as they are, so folder needs its trailing separator.
    const TSearchMask search = SplitSearchMask(std::string(folder) + std::string(mask));
    std::vector<std::string> names;
    for (const TSearchRec& file : NormalFiles(FindEntries(search))) {
        names.push_back(search.Folder + file.Name);
    }
    return names;
}

// Only the folder part of target is used, so it must end with "/". "out" alone has no folder part
// and means the current folder. Returns 1 when the mask matches nothing; otherwise it stops at the
// first non-zero result and returns it. Links are skipped.
int CopyDirectory(std::string_view sourceMask, std::string_view target, int& mode,
                  const TOverwriteQuestion& askOverwrite) {
    const TSearchMask source = SplitSearchMask(sourceMask);
    const std::string targetFolder = SplitSearchMask(target).Folder;
    const std::vector<TSearchRec> entries = FindEntries(source);
    if (entries.empty())
        return 1;
    int result = 0;
    for (const TSearchRec& entry : entries) {
        if (IsDotEntry(entry) || (entry.Attr & faSymLink) != 0)
            continue;
        result = CopyEntry(source, entry, targetFolder, mode, askOverwrite);
        if (result != 0)
            break;
    }
    return result;
}

// Links are unlinked, not followed. Folders are emptied recursively and then removed with rmdir,
// whose failure is ignored. rmdir fails while entries the mask did not match remain, so such a
// folder stays. The result is set by the last entry processed. An inner 1 (nothing matched) does
// not overwrite it.
int DeleteTree(std::string_view mask) {
    const TSearchMask search = SplitSearchMask(mask);
    const std::vector<TSearchRec> entries = FindEntries(search);
    if (entries.empty())
        return 1;
    int result = 0;
    for (const TSearchRec& entry : entries) {
        if (IsDotEntry(entry))
            continue;
        const std::string path = search.Folder + entry.Name;
        if ((entry.Attr & faSymLink) != 0) {
            result = RemoveFile(path) ? 0 : 1;
        } else if ((entry.Attr & faDirectory) != 0) {
            const int inner = DeleteTree(path + "/" + search.Mask);
            if (inner != 1)
                result = inner;
            rmdir(path.c_str());
        } else {
            CorrectAllAtributes(path);
            result = RemoveFile(path) ? 0 : 1;
        }
    }
    return result;
}

std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
    // The dot must lie in the last component: "dir.v1/file" gets ext appended. Example: "a/b.txt"
    // with ".bak" gives "a/b.bak". ".profile" with ".bak" gives ".bak", because the dot starts the
    // name.
    const std::size_t nameStart = fileName.find_last_of('/') + 1;  // npos + 1 == 0
    const std::size_t dot = fileName.rfind('.');
    const std::size_t stem =
        dot != std::string_view::npos && dot >= nameStart ? dot : fileName.size();
    return std::string(fileName.substr(0, stem)) + std::string(ext);
}

std::string ErrorPageName(std::string_view pageName) {
    // Example: "page.html" gives "pageError.html".
    return ChangeFileExt(pageName, "Error.html");
}
