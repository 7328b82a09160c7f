#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

TSingleInstance::~TSingleInstance() {
    Release();
}

bool TSingleInstance::TryAcquire(const std::string& folder) {
    Release();
    const std::string path = folder + SingleInstanceLockName;
    // "/run/lock" is shared by every user: a link planted there must not be followed.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    if (locked < 0) {
        close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void TSingleInstance::Release() {
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
}
