#pragma once

#include <string>

#include "runtime_folder.h"

// One display per user session: an exclusive lock on "VORQ_ZUV_IPC.lock" that the system releases
// when the holding process ends, however it ends.

inline constexpr const char* SingleInstanceLockName = "VORQ_ZUV_IPC.lock";

class TSingleInstance {
  public:
    TSingleInstance() = default;
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock file in folder; false when another process holds it or the file cannot be
    // opened. Programs that this process starts do not inherit the lock.
    bool TryAcquire(const std::string& folder);
    void Release();

  private:
    int FFd = -1;
};
