#pragma once

#include <atomic>
#include <string>
#include <string_view>

enum TVerboseLevels : int { vlNone, vlExceptions, vlMinimum, vlMedium, vlMaximum, vlDebug };

// The levelled logger: writes a line under its category when the verbosity lets it through.
// The two DebugLog forms compare against different values on purpose: the integer form
// against the verbosity as set, without limit; the level form against the clamped level.
class TDebugClass {
  public:
    TDebugClass(int debugMode, std::string_view logFile);

    void DebugLog(std::string_view msg, int minModeToShow) const;
    void DebugLog(std::string_view msg, TVerboseLevels minModeToShow) const;

    int Mode() const { return Debug_Mode.load(); }
    void SetMode(int value);
    TVerboseLevels DebugLevel() const { return FDebugLevel.load(); }
    const std::string& LogFile() const { return Log_File; }

  private:
    // Read on many threads while the main form may set the mode.
    std::atomic<TVerboseLevels> FDebugLevel{vlNone};
    std::atomic<int> Debug_Mode;
    const std::string Log_File;
};
