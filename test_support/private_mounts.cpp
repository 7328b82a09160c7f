/*
 * Forks a child with a mount namespace of its own for a test body, and gives bind mounts inside it
 * that make a path busy or read-only.
 */
#include "private_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelk_test {

int RunInPrivateMounts(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // Without marking / recursively private, shared propagation would carry the child's mounts
        // back into the parent's namespace.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(NoPrivateMounts);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool MountOntoItself(const std::string& path) {
    return mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool MountReadOnly(const std::string& path) {
    return MountOntoItself(path) &&
           mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace pelk_test
