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

    // Takes the lock file in folder, a folder of the user's own (ForceOwnFolder); false when
    // another process holds it or it cannot be taken. Only the second case writes a line to
    // standard error, "Single instance lock failed: " + path + ": " + reason, so that a person
    // can see why the display did not start. Programs that this process starts do not inherit
    // the lock.
    bool TryAcquire(const std::string& folder);
    void Release();

  private:
    int FFd = -1;
};
