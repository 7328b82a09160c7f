#pragma once

// A program folder of its own on a manual clock, with the queued log writer running and the
// controller's log routine recorded line by line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.h"
#include "controller_log.h"
#include "date_time.h"
#include "date_utils.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "settings_loader.h"
#include "temp_folder.h"

namespace program_test {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// 9 March 2026 is a Monday.
inline TDateTime At(int day, int hour, int minute) {
    return *TryEncodeDateTime({2026, 3, day, hour, minute, 0, 0});
}
constexpr int Monday = 9;
constexpr int Wednesday = 11;
constexpr int Saturday = 14;

struct TDebugLine {
    int Mode = 0;
    std::string Text;
    bool operator==(const TDebugLine&) const = default;
};

inline void PrintTo(const TDebugLine& line, std::ostream* os) {
    *os << line.Mode << ": " << line.Text;
}

class ProgramSiteTest : public testing::Test {
  protected:
    ProgramSiteTest() : FClock(At(Monday, 12, 0)), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }

    ~ProgramSiteTest() override { SetSettingsLoader(nullptr); }

    void SetNow(TDateTime now) { FClock.SetNow(now); }

    void WriteSettings(std::string_view ini) {
        FRoot.WriteFile("plq.ini", ini);
        FSettings = std::make_unique<TSettingsLoader>(FRoot / "plq.ini");
        SetSettingsLoader(FSettings.get());
    }

    std::string Write(std::string_view relative, std::string_view content) const {
        return FRoot.WriteFile(relative, content);
    }

    TControllerLog ControllerLog() {
        return [this](std::string_view text, int minMode) {
            FDebugLines.push_back({minMode, std::string(text)});
        };
    }

    // The lines written under the category today, without time and thread. Stops the log
    // writer: later lines are not written.
    std::vector<std::string> LogLines(std::string_view category) {
        FWriter.reset();
        return pelk_test::LogLineTexts(
            FRoot.Path() / "Debug" /
            (std::string(category) + DateToYYMMDD(Clock().Now()) + ".log"));
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
    std::unique_ptr<TSettingsLoader> FSettings;
    std::vector<TDebugLine> FDebugLines;
};

}  // namespace program_test
