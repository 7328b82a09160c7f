/*
 * Keeps one handler for each low 16 bits of a command, with a count of its registrations, and
 * records which threads are inside a call so that Remove can wait for the calls on other threads.
 * Begin records the calling thread under FLock, and the TRunningCall it returns erases that record
 * and wakes the waiting removers when it goes away.
 */
#include "npre_handler_registry.h"

#include <algorithm>
#include <cerrno>

namespace {

// Commands that differ only above bit 15, such as 0x12345 and 0x2345, share one entry.
std::uint16_t LowBits(std::int32_t command) {
    return static_cast<std::uint16_t>(command & 0xFFFF);
}

}  // namespace

std::int32_t TNpreHandlerRegistry::Add(std::int32_t command, NpreMsgHandlerProc handler) {
    if (handler == nullptr)
        return EINVAL;
    std::lock_guard lock(FLock);
    // operator[] makes the entry on the first Add; a later Add replaces the handler and raises the
    // count.
    TEntry& entry = FEntries[LowBits(command)];
    entry.Handler = handler;
    ++entry.Registrations;
    return 0;
}

bool TNpreHandlerRegistry::RunsElsewhere(std::uint16_t command) const {
    const auto [first, last] = FRunning.equal_range(command);
    return std::any_of(first, last, [](const auto& running) {
        return running.second != std::this_thread::get_id();
    });
}

std::int32_t TNpreHandlerRegistry::Remove(std::int32_t command) {
    std::unique_lock lock(FLock);
    const auto entry = FEntries.find(LowBits(command));
    if (entry == FEntries.end())
        return ENOENT;
    // After two Adds and one Remove, the entry stays with its handler.
    if (--entry->second.Registrations == 0)
        FEntries.erase(entry);
    // This wait runs even when registrations remain; it releases FLock while it sleeps, and
    // RunsElsewhere reads FRunning under it.
    FCallEnded.wait(lock, [&] { return !RunsElsewhere(LowBits(command)); });
    return 0;
}

std::optional<TNpreHandlerRegistry::TRunningCall> TNpreHandlerRegistry::Begin(
    std::uint16_t command) {
    std::lock_guard lock(FLock);
    const auto entry = FEntries.find(command);
    if (entry == FEntries.end())
        return std::nullopt;
    FRunning.emplace(command, std::this_thread::get_id());
    // The handler is copied into the call, so a Remove that erases the entry meanwhile does not
    // change what this call runs.
    return std::optional<TRunningCall>(std::in_place, *this, command, entry->second.Handler);
}

TNpreHandlerRegistry::TRunningCall::TRunningCall(TNpreHandlerRegistry& registry,
                                                 std::uint16_t command, NpreMsgHandlerProc handler)
    : FRegistry(registry), FCommand(command), FHandler(handler) {}

TNpreHandlerRegistry::TRunningCall::~TRunningCall() {
    {
        std::lock_guard lock(FRegistry.FLock);
        const auto [first, last] = FRegistry.FRunning.equal_range(FCommand);
        // Only one record of this thread is erased, so nested calls of one command on one thread
        // each keep their own until they end.
        const auto mine = std::find_if(first, last, [](const auto& running) {
            return running.second == std::this_thread::get_id();
        });
        if (mine != last)
            FRegistry.FRunning.erase(mine);
    }
    // The notification comes after the lock is released, so a woken Remove can take the lock at
    // once.
    FRegistry.FCallEnded.notify_all();
}
