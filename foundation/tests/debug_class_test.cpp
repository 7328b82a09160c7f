/*
 * Tests that TDebugClass keeps the mode given to SetMode as is while clamping only the verbose
 * level derived from it, and that DebugLog compares an integer level with the raw mode but a
 * TVerboseLevels value with the clamped level. The log goes to a file named by the prefix plus the
 * clock's date, in the Debug folder under the program folder.
 */
#include "debug_class.h"

#include <gtest/gtest.h>

#include "clock.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

TEST(DebugClassTest, ModeClampsOnlyTheLevel) {
    const struct {
        int mode;
        int expectedMode;
        TVerboseLevels expectedLevel;
    } cases[] = {
        {-3, -3, vlMinimum}, {0, 0, vlNone}, {3, 3, vlMedium}, {5, 5, vlDebug}, {9, 9, vlDebug}};
    // Each case builds a fresh object, so no mode carries over: -3 stays -3 but its level rises to
    // vlMinimum, and 9 stays 9 while its level stops at vlDebug.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TDebugClass debug(1, "ZuvDebug_");
        debug.SetMode(c.mode);
        EXPECT_EQ(debug.Mode(), c.expectedMode);
        EXPECT_EQ(debug.DebugLevel(), c.expectedLevel);
    }
    // A prefix made only of spaces falls back to the log file name pelk.
    EXPECT_EQ(TDebugClass(1, "   ").LogFile(), "pelk");
}

TEST(DebugClassTest, TheTwoFormsCompareDifferentValues) {
    TTempFolder root;
    SetProgramFolder(root.Folder());
    // The fixed clock makes the log name predictable: prefix Dbg_ plus the date 2026-12-12 as
    // yymmdd gives Dbg_261212.log.
    TManualClock clock(*TryEncodeDateTime({2026, 12, 12, 8, 0, 0, 0}));
    TScopedClock scoped(clock);
    {
        // The writer lives only inside this block, so the log is read back after it has gone.
        TLogWriter writer;
        TDebugClass debug(1, "Dbg_");
        debug.DebugLog("int 1 before mode", 1);                        // written: 1 >= 1
        debug.DebugLog("level exceptions before mode", vlExceptions);  // level is vlNone
        debug.SetMode(-3);
        debug.DebugLog("level minimum at -3", vlMinimum);  // clamped level vlMinimum
        debug.DebugLog("int 0 at -3", 0);                  // -3 < 0
        debug.SetMode(10);
        debug.DebugLog("int 7 at 10", 7);  // unclamped
        debug.DebugLog("level debug at 10", vlDebug);
    }
    const std::string log = ReadFile(root.Path() / "Debug" / "Dbg_261212.log");
    for (const char* written :
         {"int 1 before mode", "level minimum at -3", "int 7 at 10", "level debug at 10"}) {
        EXPECT_NE(log.find(written), std::string::npos) << written;
    }
    for (const char* skipped : {"level exceptions before mode", "int 0 at -3"}) {
        EXPECT_EQ(log.find(skipped), std::string::npos) << skipped;
    }
}

}  // namespace
