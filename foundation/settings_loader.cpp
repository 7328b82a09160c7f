/*
 * Keeps the settings as an immutable TIniFile behind a shared pointer. Readers copy the pointer
 * under a shared lock and read without holding it. Loads and host merges build a new copy and swap
 * it in under FMergeLock, so two of them cannot overwrite each other. Writes bypass memory and go
 * straight to the file. Host JSON members become ini values of the form "Section.Key", and saved
 * copies mask secret values.
 */
#include "settings_loader.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "log_file.h"
#include "paths.h"
#include "pelk_types.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

using nlohmann::ordered_json;

// Caps only the key part of a host member name; the section part is passed on at full length.
constexpr std::size_t MaxHostKeyLength = 1024;

// The release store in SetSettingsLoader pairs with the acquire load in SettingsLoader. A thread
// that sees the pointer also sees the loader fully built.
std::atomic<TSettingsLoader*> ProgramSettings{nullptr};

// The shortest text that reads back as the same number, with the system's decimal separator.
std::string FloatText(double value) {
    // 64 bytes exceed the longest shortest-form double text. 0.1 gives "0.1", which becomes "0,1"
    // where the separator is a comma.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    const char separator = SystemDecimalSeparator();
    for (char& c : text) {
        if (c == '.')
            c = separator;
    }
    return text;
}

// A host value as the ini text it stands for; nothing for null.
std::optional<std::string> HostValueText(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case ordered_json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case ordered_json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case ordered_json::value_t::number_float:
            return FloatText(value.get<double>());
        case ordered_json::value_t::string:
            return value.get<std::string>();
        case ordered_json::value_t::object:
        case ordered_json::value_t::array:
            // dump() without indent gives compact JSON, so an array of 1 and 2 is stored as
            // "[1,2]".
            return value.dump();
        // These give no value, so the ini keeps whatever the key held before.
        case ordered_json::value_t::null:
        case ordered_json::value_t::binary:
        case ordered_json::value_t::discarded:
            break;
    }
    return std::nullopt;
}

void MergeHostSettings(TIniFile& ini, const ordered_json& settings) {
    for (const auto& [name, value] : settings.items()) {
        // Split at the last dot: "Printer.Paper.Width" gives section "Printer.Paper" and key
        // "Width".
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        if (const std::optional<std::string> text = HostValueText(value)) {
            ini.WriteString(std::string_view(name).substr(0, dot),
                            Utf8Prefix(std::string_view(name).substr(dot + 1), MaxHostKeyLength),
                            *text);
        }
    }
}

// One host settings object: empty when the fetch failed (logged) or the text is no JSON object.
std::optional<ordered_json> FetchHostSettings(const TSettingsLoader::TFetchSettings& fetch,
                                              std::string_view logText) {
    std::string text;
    try {
        // Only std::exception is caught; anything else thrown by the fetch leaves
        // LoadQuarnSettings.
        text = fetch();
    } catch (const std::exception& error) {
        // The message only: the host's text holds keys and passwords.
        V_LogFile("Errors_", std::string(logText) + error.what());
        return std::nullopt;
    }
    // Parsing without exceptions returns a discarded value on bad text; arrays and scalars are
    // rejected as well.
    ordered_json settings = ordered_json::parse(text, nullptr, false);
    if (settings.is_discarded() || !settings.is_object())
        return std::nullopt;
    return settings;
}

bool IsSecretKey(std::string_view key) {
    return AsciiLowerCase(key).find("password") != std::string::npos || EndsText("key", key);
}

std::string DateTimeText(TDateTime moment) {
    const TDateTimeParts t = DecodeDateTime(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

}  // namespace

TSettingsLoader::TSettingsLoader(std::string aIniFile) : FFileName(std::move(aIniFile)) {
    LoadIniFile(FFileName);
}

std::string TSettingsLoader::BackupFileName() const {
    // "/etc/plq.ini" gives "/etc/plq_bkp.ini". With "/opt/app.d/plq", the dot lies before the last
    // slash, so nothing is cut and the result is "/opt/app.d/plq_bkp.ini".
    const std::size_t slash = FFileName.find_last_of("/\\");
    const std::size_t dot = FFileName.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return FFileName.substr(0, hasExtension ? dot : FFileName.size()) + "_bkp.ini";
}

void TSettingsLoader::LoadIniFile(const std::string& fileName) {
    // The copy is read before any lock is taken, so disk I/O never blocks readers. A missing or
    // unreadable file publishes an empty store and drops all earlier merged host values.
    auto ini = std::make_shared<TIniFile>();
    if (!FileExists(fileName)) {
        V_LogFile("Errors_", "Settings file not found!");
    } else {
        try {
            *ini = TIniFile::Load(fileName);
        } catch (const std::system_error& error) {
            V_LogFile("Errors_", std::string("Settings file not read! ") + error.what());
        }
    }
    // Without the merge lock, this publish could fall between a merge's copy and its publish, and
    // then be overwritten by that merge.
    std::lock_guard merge(FMergeLock);
    Publish(std::move(ini));
}

std::shared_ptr<const TIniFile> TSettingsLoader::Snapshot() const {
    std::shared_lock lock(FIniLock);
    // The returned pointer keeps its copy alive after a later Publish replaces it.
    return FiniFile;
}

void TSettingsLoader::Publish(std::shared_ptr<const TIniFile> ini) {
    std::unique_lock lock(FIniLock);
    // The old copy leaves with the parameter after the lock is released, unless a reader still
    // holds it.
    FiniFile.swap(ini);
}

std::string TSettingsLoader::ReadString(std::string_view aSection, std::string_view aParameter,
                                        std::string_view aDef) const {
    // Snapshot is never null: the constructor's LoadIniFile always publishes a copy, empty at
    // worst.
    return Snapshot()->ReadString(aSection, aParameter, aDef);
}

std::int32_t TSettingsLoader::ReadInteger(std::string_view aSection, std::string_view aParameter,
                                          std::int32_t aDef) const {
    return Snapshot()->ReadInteger(aSection, aParameter, aDef);
}

bool TSettingsLoader::ReadBool(std::string_view aSection, std::string_view aParameter,
                               bool aDef) const {
    return Snapshot()->ReadBool(aSection, aParameter, aDef);
}

std::vector<std::string> TSettingsLoader::ReadSectionValues(std::string_view aSection) const {
    return Snapshot()->ReadSectionValues(aSection);
}

std::vector<std::string> TSettingsLoader::ReadSections() const {
    return Snapshot()->ReadSections();
}

bool TSettingsLoader::SectionExists(std::string_view aSection) const {
    return Snapshot()->SectionExists(aSection);
}

void TSettingsLoader::WriteString(std::string_view aSection, std::string_view aParameter,
                                  std::string_view aValue) const {
    // A read right after this still sees the old value until LoadIniFile runs again.
    WriteIniValue(FFileName, aSection, aParameter, aValue);
}

void TSettingsLoader::WriteInteger(std::string_view aSection, std::string_view aParameter,
                                   std::int32_t aValue) const {
    WriteString(aSection, aParameter, std::to_string(aValue));
}

void TSettingsLoader::WriteDateTime(std::string_view aSection, std::string_view aParameter,
                                    TDateTime aValue) const {
    WriteString(aSection, aParameter, DateTimeText(aValue));
}

void TSettingsLoader::SaveSettingsToFile(const std::string& fileName) const {
    // Masking applies only to the written file; the in-memory copy keeps the real values.
    SaveIniFile(*Snapshot(), fileName, 0600, [](std::string_view key, const std::string& value) {
        return IsSecretKey(key) ? std::string("***") : MaskUrlCredentials(value);
    });
}

void TSettingsLoader::LoadQuarnSettings(const THostSettings& host) {
    // Fetching outside the lock keeps a slow or hanging host from blocking reloads and other
    // merges.
    const std::optional<ordered_json> store =
        FetchHostSettings(host.Store, "Store settings not loaded ");
    const std::optional<ordered_json> kiosk =
        FetchHostSettings(host.Kiosk, "Kiosk settings not loaded ");
    const std::optional<ordered_json> bundle =
        FetchHostSettings(host.Bundle, "Bundle settings not loaded ");
    // The backup is written under the merge lock too, so that it always shows the last merge.
    std::lock_guard merge(FMergeLock);
    // Starting from the current copy keeps earlier merges. Merging store, then kiosk, then bundle
    // means a key set by both kiosk and bundle ends with bundle's value.
    auto merged = std::make_shared<TIniFile>(*Snapshot());
    for (const std::optional<ordered_json>* settings : {&store, &kiosk, &bundle}) {
        if (*settings)
            MergeHostSettings(*merged, **settings);
    }
    Publish(std::move(merged));
    // Only std::system_error is caught here; the merged copy is already published either way.
    try {
        SaveSettingsToFile(BackupFileName());
    } catch (const std::system_error& error) {
        V_LogFile("Errors_", std::string("Settings backup not saved! ") + error.what());
    }
}

void TSettingsLoader::WriteQuarnSettingsToIni(const nlohmann::ordered_json& settings) {
    // Same copy, merge and publish as LoadQuarnSettings, but no backup file is written.
    std::lock_guard merge(FMergeLock);
    auto merged = std::make_shared<TIniFile>(*Snapshot());
    MergeHostSettings(*merged, settings);
    Publish(std::move(merged));
}

TSettingsLoader* SettingsLoader() {
    return ProgramSettings.load(std::memory_order_acquire);
}

void SetSettingsLoader(TSettingsLoader* loader) {
    ProgramSettings.store(loader, std::memory_order_release);
}

std::int32_t ReadSettingInteger(std::string_view aSection, std::string_view aParameter,
                                std::int32_t aDef) {
    const TSettingsLoader* settings = SettingsLoader();
    // Falls back to aDef while no loader is set, for example before the owner has called
    // SetSettingsLoader.
    return settings != nullptr ? settings->ReadInteger(aSection, aParameter, aDef) : aDef;
}
