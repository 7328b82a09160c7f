#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "date_time.h"
#include "ini_file.h"

// The display's one settings store over "plq.ini": the file is read once into memory and every
// read is answered from that copy; writes go straight to the file and show only after the next
// load. Under the host platform the host's store, kiosk and bundle settings are merged into the
// in-memory copy (bundle over kiosk over store over the file).
//
// Reads may come from any thread at any time: the in-memory copy is never changed in place, a
// load or merge builds a new copy and swaps it in.
class TSettingsLoader {
  public:
    // Fetches one host settings text; throws (std::runtime_error or the like) when the host
    // fails.
    using TFetchSettings = std::function<std::string()>;
    struct THostSettings {
        TFetchSettings Store;
        TFetchSettings Kiosk;
        TFetchSettings Bundle;
    };

    explicit TSettingsLoader(std::string aIniFile);
    TSettingsLoader(const TSettingsLoader&) = delete;
    TSettingsLoader& operator=(const TSettingsLoader&) = delete;

    const std::string& FileName() const { return FFileName; }
    // The ini file's name with its extension replaced by "_bkp.ini".
    std::string BackupFileName() const;

    // Replaces the in-memory copy by the file's content; a missing file logs "Settings file not
    // found!" under "Errors_" and leaves the store empty, so every read gives its default.
    void LoadIniFile(const std::string& fileName);

    std::string ReadString(std::string_view aSection, std::string_view aParameter,
                           std::string_view aDef) const;
    std::int32_t ReadInteger(std::string_view aSection, std::string_view aParameter,
                             std::int32_t aDef) const;
    bool ReadBool(std::string_view aSection, std::string_view aParameter, bool aDef) const;
    std::vector<std::string> ReadSectionValues(std::string_view aSection) const;
    std::vector<std::string> ReadSections() const;
    bool SectionExists(std::string_view aSection) const;

    // Write into the file on disk (WriteIniValue); the in-memory copy stays as it is. Throw
    // std::system_error when the file cannot be written.
    void WriteString(std::string_view aSection, std::string_view aParameter,
                     std::string_view aValue) const;
    void WriteInteger(std::string_view aSection, std::string_view aParameter,
                      std::int32_t aValue) const;
    // As "yyyy-mm-dd hh:nn:ss".
    void WriteDateTime(std::string_view aSection, std::string_view aParameter,
                       TDateTime aValue) const;

    // Writes the whole in-memory copy to the file with mode 0600, with "***" for the values of
    // keys whose name holds "password" or ends in "key" (any case) and for the password of
    // every address in a value (MaskUrlCredentials). Throws std::system_error.
    void SaveSettingsToFile(const std::string& fileName) const;

    // Fetches the host's store, kiosk and bundle settings (in that order, each once, before any
    // lock is taken), merges each that parses as a JSON object into the in-memory copy and saves
    // the result as the backup file. A fetch that fails logs "Store settings not loaded " (or
    // "Kiosk ...", "Bundle ...") plus its error under "Errors_", never the host's text; the others
    // are still merged. A backup that cannot be written is logged under "Errors_" too.
    void LoadQuarnSettings(const THostSettings& host);
    // Merges one host settings object into the in-memory copy: each member "Section.Key" (split
    // at the last "."; the key at most 1024 characters; members without "." are skipped) sets
    // that value, in the object's order: booleans as "True"/"False", integers in decimal,
    // floating-point numbers as the shortest text that reads back the same, with the decimal
    // separator of the system's locale, objects and arrays as compact JSON, strings as they
    // are; a null member changes nothing.
    void WriteQuarnSettingsToIni(const nlohmann::ordered_json& settings);

  private:
    std::shared_ptr<const TIniFile> Snapshot() const;
    void Publish(std::shared_ptr<const TIniFile> ini);

    const std::string FFileName;
    mutable std::shared_mutex FIniLock;  // guards the pointer FiniFile, never its content
    std::shared_ptr<const TIniFile> FiniFile;
    std::mutex FMergeLock;  // one merge at a time, so that none is lost
};

// The program's settings store, set by its owner for the store's lifetime; null while there is
// none.
TSettingsLoader* SettingsLoader();
void SetSettingsLoader(TSettingsLoader* loader);

// ReadInteger of the program's settings store; the default while there is none.
std::int32_t ReadSettingInteger(std::string_view aSection, std::string_view aParameter,
                                std::int32_t aDef);
