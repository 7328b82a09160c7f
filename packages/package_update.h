#pragma once

#include <string>
#include <string_view>

// Content packages unpacked over the program folder, from the descriptor "zupdate.xml" or from
// the host's channel folder. Every step is logged under "zupdate" with its numbered text. Both
// routines run on the GUI thread and read the time through Clock().

struct RUpdateResult {
    // 0, or 801 (descriptor unreadable), 802 (no Package element), 803 (package file missing).
    int ErrorCode = 0;
    std::string Entry_date;
    std::string Run_date;
    // The package as the descriptor names it, relative to the program folder.
    std::string PackageFilename;
};

// Whether the program folder holds "zupdate.xml" (any case).
bool ZupdateExists();

// Reads the descriptor, a file name relative to the program folder. A Filename that leaves the
// program folder through ".." counts as a missing package.
RUpdateResult ReadUpdateDescriptor(std::string_view fileName);

// Unpacks every entry of the archive into the target folder; a failure logs "Error extracting
// archive " under "Errors_" and gives false.
bool ExtractArchive(const std::string& zipFile, const std::string& targetFolder);

// Applies "zupdate.xml" once its run date has come; true only when every file was copied. Until
// the copy has succeeded the descriptor and the package are only held aside, and a failed copy
// puts them back for the next call, up to a bounded number of tries per package. A descriptor
// that cannot be read or names no package is held aside after as many calls.
bool ProcessPackageUpdate();

// Puts a descriptor and package held aside back under their names, so that a package held after
// its failed copies (or one whose copy a crash cut short) is tried again after a restart. Called
// once at start, before the first update.
void ReleaseHeldPackage();

// Deletes the update's work folder "temp_update/" that an abnormal end left behind, with
// "Leftover removed: " + folder. Called once at start, before the first update.
void RemoveUpdateLeftovers();

// Applies every archive of the channel folder that was not applied before (its CRC-32 is not the
// stored one); true when any archive was applied in this pass. The archives stay where they are.
// A work folder that an abnormal end left behind is deleted first.
bool ApplyChannelPackages();
