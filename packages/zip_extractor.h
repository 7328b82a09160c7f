#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "free_space.h"

// An archive whose file entries declare more bytes in all is refused before anything is
// written, whatever space the disk has: a frame of the connector's largest size expands about a
// thousand times.
inline constexpr std::uint64_t MaxExtractedSize = 4ull * 1024 * 1024 * 1024;

// What bounds an extraction; tests pass lower limits and their own free-space query.
struct TExtractionLimits {
    std::uint64_t MaxSize = MaxExtractedSize;
    std::uint64_t Reserve = FreeSpaceReserve;
    TFreeSpaceQuery FreeSpace = FreeSpaceAt;
};

// Unpacks every entry of a zip archive into the target folder, keeping the stored folder paths,
// all or nothing: the whole archive is checked first (names, methods, encryption, links) and
// every file is written under a temporary name; only when all are in are they renamed into
// place, replacing existing files. Existing folders and files are found without regard to case.
// On failure nothing in the target changes (no file replaced, the folders this extraction made
// removed) and failure names the first failing entry and why. A stop request ends the
// extraction as a failure between entries or reads.
//
// Names that are absolute, start with a drive, hold "..", or lead outside the target once
// symbolic links are followed refuse the whole archive, as do link entries. Entries are stored,
// deflate, bzip2 or WavPack; any other method or an encrypted entry fails. Every entry's length
// and CRC-32 are checked against the directory.
//
// Before anything is written, the sizes that the file entries declare are summed: above
// limits.MaxSize, else above the space free on the target's file system less limits.Reserve,
// the whole archive is refused ("Archive refused: ..."), as it is when the free space cannot be
// asked.
bool ExtractZipArchive(const std::string& zipFile, const std::string& targetFolder,
                       std::string& failure, std::stop_token stop = {},
                       const TExtractionLimits& limits = {});
