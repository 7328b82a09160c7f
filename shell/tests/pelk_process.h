#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelk_test {

// The built PELK program (or another of ours) run as a child process with extra environment
// variables and the arguments; its output goes to outputFile when one is named. Killed when
// this object goes away while it still runs.
class TPelkProcess {
  public:
    // The program's standard output goes to outputFile and its standard error to
    // standardErrorFile, each when one is named.
    TPelkProcess(const std::string& program, const std::map<std::string, std::string>& variables,
                 const std::vector<std::string>& arguments = {},
                 const std::string& outputFile = "", const std::string& standardErrorFile = "");
    ~TPelkProcess();
    TPelkProcess(const TPelkProcess&) = delete;
    TPelkProcess& operator=(const TPelkProcess&) = delete;

    void Signal(int signal) const;
    // The exit code (128 + the signal for a process a signal ended), or nothing when it still
    // runs after limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

  private:
    pid_t FPid = -1;
    std::optional<int> FExitCode;
};

// Waits until the text appears in the log category of the program folder, for at most limit.
bool WaitForLogText(const std::string& programFolder, const std::string& prefix,
                    const std::string& text, std::chrono::milliseconds limit);

}  // namespace pelk_test
