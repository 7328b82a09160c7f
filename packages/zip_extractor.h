#pragma once

#include <stop_token>
#include <string>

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
bool ExtractZipArchive(const std::string& zipFile, const std::string& targetFolder,
                       std::string& failure, std::stop_token stop = {});
