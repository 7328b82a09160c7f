#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Starts a program and waits until it ends. arguments[0] names the program by an absolute
// path or a path relative to the working folder; PATH is not searched and no shell is
// involved, so every argument reaches the program exactly as given. The program runs in
// workingFolder (the caller's current folder when empty), reads its input from /dev/null and
// shares our output and error streams; PELK_HOME is not passed on.
//
// Returns 0 once the program has ended, whatever its exit code, or at once the error number
// of a failed start (ENOENT for a missing program or working folder). Without a time limit
// the wait has no end. With one, a program still running when it passes gets SIGTERM, then
// SIGKILL when it has not ended after a short grace, and the result is ETIMEDOUT. A stop
// requested through stop ends the program in the same way, and the result is ECANCELED; the
// program is always reaped before the call returns.
int ExecuteAndWait(std::string_view workingFolder, const std::vector<std::string>& arguments,
                   std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                   std::stop_token stop = {});

// ExecuteAndWait in the caller's current folder.
int RunAndWait(const std::vector<std::string>& arguments,
               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
