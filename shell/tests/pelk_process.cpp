/*
 * Starts a program as a child process with posix_spawn, where the caller's variables replace or
 * add to the inherited environment and standard output or error can go to files. A test can then
 * signal the child, poll for its exit code and poll its Debug folder for log text. WaitForExit
 * stores the code in FExitCode once waitpid reports the end; the destructor reaps the child only
 * when no code was stored, killing it with SIGKILL first so no child outlives the object.
 */
#include "pelk_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "temp_folder.h"

// POSIX declares environ in no header, so it is declared here for copying the parent's
// environment.
extern char** environ;

namespace pelk_test {

using namespace std::chrono_literals;

TPelkProcess::TPelkProcess(const std::string& program,
                           const std::map<std::string, std::string>& variables,
                           const std::vector<std::string>& arguments,
                           const std::string& outputFile, const std::string& standardErrorFile) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '='; an inherited entry whose name is among the
        // given variables is dropped, so an inherited PELK_HOME is replaced by the given one
        // rather than appearing twice.
        if (!variables.contains(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    // env and argv hold pointers into the strings of entries and words, so those vectors must stay
    // unchanged until posix_spawn has run.
    std::vector<char*> env;
    for (std::string& entry : entries)
        env.push_back(entry.data());
    env.push_back(nullptr);
    // argv[0] is the program path itself, followed by the extra arguments.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Each named file is opened in the child as that descriptor, created or truncated with mode
    // 0644; an empty name leaves the inherited descriptor.
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!standardErrorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standardErrorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns an error number instead of setting errno; any nonzero value becomes an
    // exception, and since the constructor then fails no destructor runs for this object.
    const int started =
        posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        throw std::runtime_error("cannot start " + program);
}

TPelkProcess::~TPelkProcess() {
    // A stored code means waitpid already reaped the child; otherwise it is killed and waited for
    // here so it leaves no zombie.
    if (!FExitCode) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
}

void TPelkProcess::Signal(int signal) const {
    kill(FPid, signal);
}

std::optional<int> TPelkProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!FExitCode) {
        int status = 0;
        // With WNOHANG waitpid returns at once; only a return equal to FPid means the child has
        // ended. A child ended by SIGTERM (15) without handling it gives 128 + 15 = 143.
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    // Once stored, the code is returned at once by every later call.
    return FExitCode;
}

bool WaitForLogText(const std::string& programFolder, const std::string& prefix,
                    const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        // The folder name is plain concatenation, so programFolder must end with a separator; the
        // error_code form turns a missing Debug folder, before the first log is written, into an
        // empty scan instead of an exception.
        for (const auto& entry :
             std::filesystem::directory_iterator(programFolder + "Debug", error)) {
            // Every file whose name starts with prefix is read in full on each round.
            if (entry.path().filename().string().starts_with(prefix) &&
                ReadFile(entry.path()).find(text) != std::string::npos)
                return true;
        }
        // The deadline is checked after a scan, so text already present is found even with a zero
        // limit.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace pelk_test
