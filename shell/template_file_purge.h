#pragma once

// The clean-up after a package update: the local template overrides go, and so do the JPEG
// pictures that the new package no longer lists.

#include <string_view>

#include "controller_log.h"

// Deletes every "data\template_*.xml" of the program folder.
void DeleteOverrideTemplateFiles(const TControllerLog& log);

// PurgeUnlistedImages for "graphics\" with "data\distinct_library.xml" and for
// "graphics\items\" with "data\distinct_itemsgraphics.xml".
void PurgeOldImageFiles();

// When the list file loads: deletes every "*.jpg" file of the folder whose name no Image
// element of the list's root names in its filename (compared without regard to case), logging
// each under "ZuvDebug_". Other kinds of file are never purged; a file that cannot be deleted
// stays.
void PurgeUnlistedImages(std::string_view listFile, std::string_view folder);
