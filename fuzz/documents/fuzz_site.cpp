/*
 * Builds the process's one fuzzing site on first use: the program folder, its settings loader
 * installed as the program's settings, and a manual clock fixed at a Monday noon, made current for
 * the site's lifetime. Write and ClearLogsNowAndThen act on files under that folder.
 */
#include "fuzz_site.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "date_time.h"
#include "fuzz_support.h"

namespace fuzz_documents {

namespace {

// 9 March 2026 was a Monday.
TDateTime FixedNow() {
    return *TryEncodeDateTime({2026, 3, 9, 12, 0, 0, 0});
}

}  // namespace

TFuzzSite& TFuzzSite::Instance() {
    static TFuzzSite site;
    return site;
}

TFuzzSite::TFuzzSite()
    : FFolder(pelk_fuzz::SampleProgramFolder()),
      FSettings(std::make_unique<TSettingsLoader>(FFolder + "plq.ini")),
      FClock(FixedNow()),
      FScopedClock(FClock) {
    SetSettingsLoader(FSettings.get());
}

TFuzzSite::~TFuzzSite() {
    // Cleared before FSettings is destroyed, so the installed pointer never outlives its loader.
    SetSettingsLoader(nullptr);
}

std::string TFuzzSite::Write(std::string_view relative, std::string_view bytes) const {
    const std::string path = FFolder + std::string(relative);
    // Truncates, so each input fully replaces the previous file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    return path;
}

void TFuzzSite::ClearLogsNowAndThen(std::string_view subfolder, unsigned period) {
    // With the default period 4096, only calls 4096, 8192 and so on remove the folder.
    if (++FLogCalls % period != 0)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(FFolder + std::string(subfolder) + "Debug", ignored);
}

}  // namespace fuzz_documents
