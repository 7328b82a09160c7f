#pragma once

// What the document targets share: the fuzzing process's copy of the sample site as the
// program folder, its settings installed, the program clock fixed at a Monday noon so that a
// crash found at one hour repeats at any other, and no log writer running, so that the queued
// log lines cost nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clock.h"
#include "settings_loader.h"

namespace fuzz_documents {

class TFuzzSite {
  public:
    // The one site of the process, laid out at the first call.
    static TFuzzSite& Instance();
    ~TFuzzSite();
    TFuzzSite(const TFuzzSite&) = delete;
    TFuzzSite& operator=(const TFuzzSite&) = delete;

    // The program folder, with a trailing "/".
    const std::string& Folder() const { return FFolder; }
    // The site's plq.ini, the program's settings.
    TSettingsLoader& Settings() { return *FSettings; }
    // Writes bytes to the file of the program folder and returns its full name.
    std::string Write(std::string_view relative, std::string_view bytes) const;
    // The synchronous logs (the car detector's, rwd_module's) grow with every input: every
    // period-th call removes the "Debug" folder of the program folder's subfolder.
    void ClearLogsNowAndThen(std::string_view subfolder = "", unsigned period = 4096);

  private:
    TFuzzSite();

    std::string FFolder;
    unsigned FLogCalls = 0;
    std::unique_ptr<TSettingsLoader> FSettings;
    TManualClock FClock;
    TScopedClock FScopedClock;
};

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz_documents
