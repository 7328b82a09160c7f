#pragma once

#include <chrono>
#include <string>

#include "date_time.h"

class TSettingsLoader;

// The package share of a display without the host platform, read at start from the section
// PACKAGEUPDATE of the settings; the package copy uses it.
struct TPackageUpdateSettings {
    // Whether the section exists; without it nothing else here was read.
    bool Loaded = false;
    // When the descriptor last copied was written; PackageDateZero when none was.
    TDateTime LastPackageDate = PackageDateZero;
    // The share, ending in "\" (a lone "\" when the setting is empty).
    std::string PackagePath;
    std::string UserName;
    std::string Password;
};

// "yyyy-mm-dd hh:nn:ss" read at its fixed positions (the separators are not looked at); empty
// gives PackageDateZero. Throws std::invalid_argument for a part that is no number or a moment
// that does not exist.
TDateTime ParsePackageDate(const std::string& text);

// Reads the section into the program-wide settings when it exists; a bad date logs
// "Exception om Get LastPackage Update: " under "Errors_" and gives PackageDateZero.
void LoadPackageUpdateSettings(const TSettingsLoader& settings);

// The program-wide settings; safe to read and set from any thread.
TPackageUpdateSettings PackageUpdateSettings();
void SetPackageUpdateSettings(TPackageUpdateSettings settings);
