#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace pelk_test {

// Whether the process has ended: it is gone, or a zombie that nobody has reaped yet (an orphan
// waits for whichever process adopted it).
bool ProcessEnded(pid_t pid);

// Whether the process ends within limit, looked at every few milliseconds.
bool ProcessEndsWithin(pid_t pid, std::chrono::milliseconds limit);

// The process id that a file holds, once the file is there with a whole line, within limit.
std::optional<pid_t> WaitForPidFile(const std::filesystem::path& path,
                                    std::chrono::milliseconds limit);

// The threads and the open descriptors of this process now.
std::size_t ProcessThreadCount();
std::size_t OpenDescriptorCount();

// Sends SIGKILL to a process that a test left running, when it still runs.
void EndProcess(pid_t pid);

}  // namespace pelk_test
