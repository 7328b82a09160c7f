#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Folder searches the way Windows answers them, for paths written Windows-style: a folder part
// and a last component that may hold the wildcards * and ?.

struct TSearchMask {
    // The folder part, "\" turned into "/" and its components matched without regard to case
    // (ResolvePath); it keeps its trailing "/". Empty means the current folder.
    std::string Folder;
    // The last component: the name or wildcard pattern to look for.
    std::string Mask;
};

struct TSearchRec {
    std::string Name;  // name inside the folder, without the folder
    int Attr = 0;      // fa* bits of file_attributes.h
    std::int64_t Size = 0;
};

// Splits a path mask such as "Debug\*.log" into its resolved folder part and its mask.
TSearchMask SplitSearchMask(std::string_view pathMask);

// Whether a name matches a mask: * stands for any run of characters, ? for exactly one; letters
// compare without regard to ASCII case, and "*.*" matches every name, also names with no dot.
bool MatchesMask(std::string_view name, std::string_view mask);

// Every entry of the folder whose name matches the mask: folders, hidden and system files
// included, and "." and ".." too when the mask matches them (they come first). The rest is sorted
// by WindowsNameLess, the order Windows lists a folder in. Empty when nothing matches or the
// folder cannot be read.
std::vector<TSearchRec> FindEntries(const TSearchMask& search);
std::vector<TSearchRec> FindEntries(std::string_view pathMask);

bool IsDotEntry(const TSearchRec& entry);
// Not a folder, not hidden, not a system file.
bool IsNormalFile(const TSearchRec& entry);
