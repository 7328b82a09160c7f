#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// How long a program ended by a time limit or a stop is given between SIGTERM and SIGKILL.
inline constexpr std::chrono::seconds TerminateGrace{2};

// Starts a program and waits until it ends. arguments[0] names the program by an absolute
// path or a path relative to the working folder; PATH is not searched and no shell is
// involved, so every argument reaches the program exactly as given. The program runs in
// workingFolder (the caller's current folder when empty), reads its input from /dev/null and
// shares our output and error streams; PELK_HOME is not passed on.
//
// The program leads a process group of its own, which holds whatever it starts.
//
// Returns 0 once the program has ended, whatever its exit code, or at once the error number
// of a failed start (ENOENT for a missing program or working folder). Without a time limit
// the wait has no end. With one, when the program is still running as it passes, its whole
// group gets SIGTERM, then SIGKILL once the program has ended or TerminateGrace has passed,
// whichever comes first, and the result is ETIMEDOUT. A stop requested through stop ends the
// group in the same way, and the result is ECANCELED. The program is always reaped before the
// call returns. A program that ends by itself is only reaped: what it left running in its
// group runs on.
int ExecuteAndWait(std::string_view workingFolder, const std::vector<std::string>& arguments,
                   std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                   std::stop_token stop = {});

// ExecuteAndWait in the caller's current folder.
int RunAndWait(const std::vector<std::string>& arguments,
               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
