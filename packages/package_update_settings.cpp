/*
 * Parses the PACKAGEUPDATE section of the settings into a TPackageUpdateSettings and keeps one
 * program-wide copy behind a mutex. LoadPackageUpdateSettings reads the date through
 * ParsePackageDate, which takes fixed character positions through NumberAt. It then hands the
 * finished record to SetPackageUpdateSettings in a single step. PackageUpdateSettings returns a
 * copy under the same lock, so a reader gets either the old record or the new one, whole.
 */
#include "package_update_settings.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "log_file.h"
#include "settings_loader.h"
#include "str_to_int.h"

namespace {

constexpr const char* Section = "PACKAGEUPDATE";

// Guards Settings; every read and write of it goes through the two functions at the end, which
// copy under this lock.
std::mutex SettingsLock;
TPackageUpdateSettings Settings;

// Characters first..first+count-1, counted from 1, of text; fewer when text is shorter.
int NumberAt(const std::string& text, std::size_t first, std::size_t count) {
    // first counts from 1, so substr starts at first - 1; for "2024-05-06 10:20:30", (6, 2) takes
    // "05" and (18, 2) takes "30". A start past the end gives an empty part instead of letting
    // substr throw std::out_of_range.
    const std::string part = first <= text.size() ? text.substr(first - 1, count) : std::string();
    std::int32_t value;
    if (!TryStrToInt(part, value))
        throw std::invalid_argument("'" + part + "' is not a valid integer value");
    return value;
}

// Any exception from the parse, whether a part that is no number or a date that does not exist, is
// logged and becomes PackageDateZero, so a bad date does not stop the rest of the section from
// loading.
TDateTime ReadLastPackageDate(const TSettingsLoader& settings) {
    try {
        return ParsePackageDate(settings.ReadString(Section, "LastPackageDate", ""));
    } catch (const std::exception& e) {
        V_LogFile("Errors_", std::string("Exception om Get LastPackage Update: ") + e.what());
        return PackageDateZero;
    }
}

// An empty setting becomes a lone backslash.
std::string WithTrailingBackslash(std::string path) {
    if (!path.ends_with('\\'))
        path += '\\';
    return path;
}

}  // namespace

TDateTime ParsePackageDate(const std::string& text) {
    if (text.empty())
        return PackageDateZero;
    // Positions 1, 6, 9, 12, 15 and 18 hold year, month, day, hour, minute and second; the
    // characters between them are never read, so "2024/05/06T10.20.30" parses the same.
    const TDateTimeParts parts{NumberAt(text, 1, 4),  NumberAt(text, 6, 2),  NumberAt(text, 9, 2),
                               NumberAt(text, 12, 2), NumberAt(text, 15, 2), NumberAt(text, 18, 2)};
    const std::optional<TDateTime> moment = TryEncodeDateTime(parts);
    if (!moment)
        throw std::invalid_argument("Invalid argument to date encode");
    return *moment;
}

// Without the section the earlier settings stay as they were, Loaded included.
void LoadPackageUpdateSettings(const TSettingsLoader& settings) {
    if (!settings.SectionExists(Section))
        return;
    // The record is filled completely before it is published, so a concurrent
    // PackageUpdateSettings never sees a half-loaded one.
    TPackageUpdateSettings loaded;
    loaded.Loaded = true;
    loaded.LastPackageDate = ReadLastPackageDate(settings);
    loaded.PackagePath = WithTrailingBackslash(settings.ReadString(Section, "PackagePath", ""));
    loaded.UserName = settings.ReadString(Section, "PackagePath_UserName", "");
    loaded.Password = settings.ReadString(Section, "PackagePath_Password", "");
    SetPackageUpdateSettings(std::move(loaded));
}

TPackageUpdateSettings PackageUpdateSettings() {
    std::lock_guard lock(SettingsLock);
    return Settings;
}

void SetPackageUpdateSettings(TPackageUpdateSettings settings) {
    std::lock_guard lock(SettingsLock);
    Settings = std::move(settings);
}
