/*
 * Inspects processes through /proc: whether one has ended, waiting for its end or for a pid file,
 * killing a leftover, and counting this process's threads and descriptors. Each wait looks every
 * 20 ms until a steady-clock deadline passes.
 */
#include "process_state.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace pelk_test {

namespace {

constexpr std::chrono::milliseconds LookInterval{20};

std::size_t EntriesOf(const char* folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// The state letter of /proc/<pid>/stat: the field after the name in parentheses.
char ProcessStateLetter(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // rfind takes the last ')' because the command name inside the parentheses may itself contain
    // one; for "12 (a) b) S 1" it yields 'S', and a missing file gives an empty line and so '\0'.
    const std::size_t nameEnd = text.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? '\0' : text[nameEnd + 2];
}

}  // namespace

// A pid whose stat file can no longer be read yields '\0' and so counts as ended.
bool ProcessEnded(pid_t pid) {
    const char state = ProcessStateLetter(pid);
    return state == '\0' || state == 'Z' || state == 'X';
}

bool ProcessEndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ProcessEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(LookInterval);
    }
    return true;
}

std::optional<pid_t> WaitForPidFile(const std::filesystem::path& path,
                                    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string text = ReadFile(path);
        // Only text ending in a newline is taken, so a pid file caught half written is read again
        // on the next look.
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::stol(text));
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(LookInterval);
    }
}

void EndProcess(pid_t pid) {
    // The pid > 0 check keeps kill away from 0 and -1, which would signal the process group or
    // every process.
    if (pid > 0 && !ProcessEnded(pid))
        kill(pid, SIGKILL);
}

std::size_t ProcessThreadCount() {
    return EntriesOf("/proc/self/task");
}

std::size_t OpenDescriptorCount() {
    return EntriesOf("/proc/self/fd");
}

}  // namespace pelk_test
