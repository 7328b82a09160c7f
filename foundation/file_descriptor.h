#pragma once

#include <unistd.h>

// Owns one file descriptor and closes it when it goes away.
class TFileDescriptor {
  public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0)
            close(FFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return FFd; }

  private:
    int FFd;
};
