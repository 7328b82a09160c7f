/*
 * Lists the entries of a folder whose names match a Windows wildcard mask, in the order Windows
 * lists them. SplitSearchMask normalises the path and resolves its folder part. FindEntries reads
 * that folder with readdir and keeps the names MatchesMask accepts. It takes attributes and size
 * from ReadFileStatus and sorts with ListingLess. Folder keeps its trailing "/", so a name is
 * appended to it directly.
 */
#include "file_search.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include "file_attributes.h"
#include "paths.h"
#include "text_case.h"

namespace {

// Bytes of the UTF-8 character that starts at index: its lead byte and the continuation bytes
// after it, so that ? stands for one character, not one byte.
std::size_t CharacterLength(std::string_view text, std::size_t index) {
    // Continuation bytes have the form 10xxxxxx. Example: "é" is C3 A9, and from the C3 the length
    // is 2.
    std::size_t length = 1;
    while (index + length < text.size() &&
           (static_cast<unsigned char>(text[index + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

bool IsDotName(std::string_view name) {
    return name == "." || name == "..";
}

// A dot entry sorts before any other. Two dot names, or two ordinary ones, are ordered by
// WindowsNameLess.
bool ListingLess(const TSearchRec& a, const TSearchRec& b) {
    const bool aDot = IsDotName(a.Name);
    if (aDot != IsDotName(b.Name))
        return aDot;
    return WindowsNameLess(a.Name, b.Name);
}

}  // namespace

TSearchMask SplitSearchMask(std::string_view pathMask) {
    const std::string path = NormalizePath(pathMask);
    const std::size_t slash = path.rfind('/');
    // A mask with no "/" after normalising has an empty folder, meaning the current folder.
    if (slash == std::string::npos)
        return {"", path};
    return {ResolvePath(path.substr(0, slash + 1)), path.substr(slash + 1)};
}

// Greedy matching with one backtrack point. On a mismatch after a *, that star absorbs one more
// character and matching restarts just after it. Example: "a.b.log" against "*.log". The star
// first takes "a", then "a.", then "a.b", and the rest matches. Literal characters compare byte by
// byte, upper-casing ASCII only.
bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*")
        mask = "*";
    constexpr std::size_t kNoStar = std::string_view::npos;
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = kNoStar;  // mask position just after the last * seen
    std::size_t starName = 0;        // name position that * has reached so far
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
        } else if (m < mask.size() && mask[m] == '?') {
            // ? skips a whole UTF-8 character, which never goes past the end of the name.
            n += CharacterLength(name, n);
            ++m;
        } else if (m < mask.size() && AsciiUpperChar(mask[m]) == AsciiUpperChar(name[n])) {
            ++n;
            ++m;
        } else if (starMask != kNoStar) {
            starName += CharacterLength(name, starName);
            n = starName;
            m = starMask;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "abc" matches "abc*". An empty name matches only a mask
    // made of stars.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::vector<TSearchRec> FindEntries(const TSearchMask& search) {
    std::vector<TSearchRec> entries;
    // The unique_ptr closes the directory on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        opendir(search.Folder.empty() ? "." : search.Folder.c_str()), closedir);
    if (!dir)
        return entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // "." and ".." are tested like any name, so "*" keeps them.
        if (!MatchesMask(name, search.Mask))
            continue;
        // An entry removed since the folder was read is not reported.
        if (const auto status = ReadFileStatus(search.Folder + name)) {
            entries.push_back({name, status->Attr, status->Size});
        }
    }
    // ListingLess puts dot entries first.
    std::sort(entries.begin(), entries.end(), ListingLess);
    return entries;
}

std::vector<TSearchRec> FindEntries(std::string_view pathMask) {
    return FindEntries(SplitSearchMask(pathMask));
}

bool IsDotEntry(const TSearchRec& entry) {
    return IsDotName(entry.Name);
}

// faSymLink is not tested, so a link to a regular file counts as normal.
bool IsNormalFile(const TSearchRec& entry) {
    return (entry.Attr & (faDirectory | faHidden | faSysFile)) == 0;
}
