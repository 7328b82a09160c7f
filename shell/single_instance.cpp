#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace {

// The lock file opened and locked; -1 when another process holds the lock.
int OpenAndLock(const std::string& path) {
    // A link planted in place of the file must not be followed.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    if (locked == 0)
        return fd;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK)
        return -1;
    throw std::system_error(error, std::generic_category());
}

}  // namespace

TSingleInstance::~TSingleInstance() {
    Release();
}

bool TSingleInstance::TryAcquire(const std::string& folder) {
    Release();
    const std::string path = folder + SingleInstanceLockName;
    try {
        ForceOwnFolder(folder);
        FFd = OpenAndLock(path);
    } catch (const std::system_error& e) {
        std::cerr << "Single instance lock failed: " << path << ": " << e.what() << std::endl;
    }
    return FFd >= 0;
}

void TSingleInstance::Release() {
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
}
