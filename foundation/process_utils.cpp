#include "process_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "file_descriptor.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;

class TSpawnActions {
  public:
    TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    TSpawnActions(const TSpawnActions&) = delete;
    TSpawnActions& operator=(const TSpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

  private:
    posix_spawn_file_actions_t FActions;
};

class TSpawnAttributes {
  public:
    TSpawnAttributes() { posix_spawnattr_init(&FAttributes); }
    ~TSpawnAttributes() { posix_spawnattr_destroy(&FAttributes); }
    TSpawnAttributes(const TSpawnAttributes&) = delete;
    TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &FAttributes; }

  private:
    posix_spawnattr_t FAttributes;
};

bool IsSpawnable(const std::vector<std::string>& arguments) {
    return !arguments.empty() && !arguments.front().empty() &&
           std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
               return argument.find('\0') != std::string::npos;
           });
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Our environment without PELK_HOME, which names our own program folder only.
std::vector<char*> ChildEnvironment() {
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("PELK_HOME="))
            env.push_back(*entry);
    }
    env.push_back(nullptr);
    return env;
}

int PrepareActions(TSpawnActions& actions, const std::string& workingFolder) {
    if (!workingFolder.empty()) {
        if (int error = posix_spawn_file_actions_addchdir_np(actions.Get(), workingFolder.c_str()))
            return error;
    }
    if (int error =
            posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return error;
    return posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
}

// The child starts with no signal blocked and SIGPIPE at its default, whatever we set, and
// leads a process group of its own, so that ending it also ends what it has started.
int PrepareAttributes(TSpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int error = posix_spawnattr_setsigmask(attributes.Get(), &none))
        return error;
    if (int error = posix_spawnattr_setsigdefault(attributes.Get(), &defaults))
        return error;
    if (int error = posix_spawnattr_setpgroup(attributes.Get(), 0))
        return error;
    return posix_spawnattr_setflags(
        attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

int Spawn(std::string_view workingFolder, const std::vector<std::string>& arguments, pid_t& pid) {
    if (!IsSpawnable(arguments))
        return EINVAL;
    TSpawnActions actions;
    TSpawnAttributes attributes;
    if (int error = PrepareActions(actions, std::string(workingFolder)))
        return error;
    if (int error = PrepareAttributes(attributes))
        return error;
    std::vector<char*> argv = ArgumentVector(arguments);
    std::vector<char*> env = ChildEnvironment();
    return posix_spawn(&pid, argv.front(), actions.Get(), attributes.Get(), argv.data(),
                       env.data());
}

// Through syscall, as this C library's header declares pidfd_open without C linkage.
int OpenProcessDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void Reap(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Stands for no limit where a wait must still look at its stop token; far from overflowing
// the steady clock.
constexpr milliseconds UnlimitedWait = std::chrono::hours(24 * 365 * 10);

// How often a wait looks at its stop token.
constexpr milliseconds StopCheckInterval{50};

// Whether the process behind pidfd ends within limit; false at once when a stop is requested.
bool EndsWithin(int pidfd, milliseconds limit, const std::stop_token& stop = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (stop.stop_requested())
            return false;
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        const milliseconds slice = stop.stop_possible() ? std::min(left, StopCheckInterval) : left;
        pollfd entry{pidfd, POLLIN, 0};
        const int ready = poll(
            &entry, 1, static_cast<int>(std::clamp<milliseconds::rep>(slice.count(), 0, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && left <= milliseconds::zero())
            return false;
    }
}

// The child leads its own process group, whose id is the child's. Until the child is reaped
// neither id can pass to another process or group, so every signal below is sent before the
// reap and reaches only the child and what it has started.
int WaitWithLimit(pid_t pid, milliseconds limit, const std::stop_token& stop) {
    const pid_t group = -pid;
    const TFileDescriptor pidfd(OpenProcessDescriptor(pid));
    // A limit that cannot be watched must not turn into a wait without end.
    if (pidfd.Get() < 0) {
        const int error = errno;
        kill(group, SIGKILL);
        Reap(pid);
        return error;
    }
    if (EndsWithin(pidfd.Get(), limit, stop)) {
        Reap(pid);
        return 0;
    }
    kill(group, SIGTERM);
    EndsWithin(pidfd.Get(), TerminateGrace);
    // Sent even when the child has ended: a member that ignores SIGTERM would outlive it.
    kill(group, SIGKILL);
    Reap(pid);
    return stop.stop_requested() ? ECANCELED : ETIMEDOUT;
}

}  // namespace

int ExecuteAndWait(std::string_view workingFolder, const std::vector<std::string>& arguments,
                   std::optional<milliseconds> timeLimit, std::stop_token stop) {
    pid_t pid;
    if (int error = Spawn(workingFolder, arguments, pid))
        return error;
    if (timeLimit || stop.stop_possible())
        return WaitWithLimit(pid, timeLimit.value_or(UnlimitedWait), stop);
    Reap(pid);
    return 0;
}

int RunAndWait(const std::vector<std::string>& arguments, std::optional<milliseconds> timeLimit) {
    return ExecuteAndWait({}, arguments, timeLimit);
}
