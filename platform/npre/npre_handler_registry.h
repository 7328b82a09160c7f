#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "npre_abi.h"

// The handlers by the low 16 bits of their command, with the number of registrations of each
// and the calls that are running.
class TNpreHandlerRegistry {
  public:
    // 0, or EINVAL without a handler. A command registered again keeps one handler, the latest.
    std::int32_t Add(std::int32_t command, NpreMsgHandlerProc handler);
    // Takes one registration away; 0, or ENOENT when the command has none. Returns once no
    // call for the command runs on another thread: handlers only do short work, so this wait
    // is short. A handler that removes its own command does not wait for itself.
    std::int32_t Remove(std::int32_t command);

    // Counts as running from Begin until the object goes away.
    class TRunningCall {
      public:
        TRunningCall(TNpreHandlerRegistry& registry, std::uint16_t command,
                     NpreMsgHandlerProc handler);
        ~TRunningCall();
        TRunningCall(const TRunningCall&) = delete;
        TRunningCall& operator=(const TRunningCall&) = delete;
        NpreMsgHandlerProc Handler() const { return FHandler; }

      private:
        TNpreHandlerRegistry& FRegistry;
        const std::uint16_t FCommand;
        const NpreMsgHandlerProc FHandler;
    };

    // The call of the command's handler, or none when it has no registration.
    std::optional<TRunningCall> Begin(std::uint16_t command);

  private:
    struct TEntry {
        NpreMsgHandlerProc Handler = nullptr;
        std::int32_t Registrations = 0;
    };

    bool RunsElsewhere(std::uint16_t command) const;

    std::mutex FLock;
    std::condition_variable FCallEnded;
    std::map<std::uint16_t, TEntry> FEntries;
    std::multimap<std::uint16_t, std::thread::id> FRunning;
};
