#pragma once

// A libvlc for tests: it plays nothing, answers as the test scripts it and records every call,
// so that a test sees what the camera player asked of libvlc and when.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vlc_backend.h"

namespace pelk_test {

// The script and the record, shared by the test and the backend that the player owns, so that
// the test can read it after the player has gone.
struct TScriptedVlc {
    // Answers; set before the player asks.
    bool Binds = true;
    bool InstanceThrows = false;
    bool MediaThrows = false;
    bool PlayRefused = false;
    // Play makes the stream play at once.
    bool PlayStartsPlaying = false;
    // Stop ends the playing; otherwise it goes on until the test ends it.
    bool StopEndsPlaying = true;
    std::atomic<bool> Playing{false};

    // Every call but the playing test, in order: "Bind", "NewInstance", "NewMedia <address>",
    // "NewPlayer", "ReleaseMedia", "SetWindow", "Play", "Stop", "ReleasePlayer",
    // "ReleaseInstance".
    std::vector<std::string> Calls() const {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    // The thread of each call of Calls(), in the same order.
    std::vector<std::thread::id> CallThreads() const {
        std::lock_guard lock(FLock);
        return FCallThreads;
    }
    // The arguments of the last NewInstance.
    std::vector<std::string> Arguments() const {
        std::lock_guard lock(FLock);
        return FArguments;
    }
    std::size_t Count(const std::string& call) const {
        const std::vector<std::string> calls = Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Handles made and not yet released.
    std::size_t LiveHandles() const {
        std::lock_guard lock(FLock);
        return FLive.size();
    }
    // A call (the playing test included) with a handle already released, or a release twice.
    bool Misuse() const {
        std::lock_guard lock(FLock);
        return FMisuse;
    }

    // The gate before NewInstance's answer, open unless the test shuts it. A NewInstance at the
    // shut gate waits until the test opens it, at most GateLimit, so that a failing test ends.
    static constexpr std::chrono::seconds GateLimit{20};
    void ShutGate() {
        std::lock_guard lock(FLock);
        FGateShut = true;
    }
    void OpenGate() {
        {
            std::lock_guard lock(FLock);
            FGateShut = false;
        }
        FGateChanged.notify_all();
    }
    // Waits until a NewInstance waits at the shut gate; false when limit passes first.
    bool WaitForHeldInstance(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(FLock);
        return FGateChanged.wait_for(lock, limit, [this] { return FHeld; });
    }
    void PassGate() {
        std::unique_lock lock(FLock);
        FHeld = FGateShut;
        FGateChanged.notify_all();
        FGateChanged.wait_for(lock, GateLimit, [this] { return !FGateShut; });
        FHeld = false;
    }

    void Record(const std::string& call) {
        std::lock_guard lock(FLock);
        FCalls.push_back(call);
        FCallThreads.push_back(std::this_thread::get_id());
    }
    std::uintptr_t NewHandle() {
        std::lock_guard lock(FLock);
        FLive.insert(++FLastHandle);
        return FLastHandle;
    }
    void Use(std::uintptr_t handle) {
        std::lock_guard lock(FLock);
        if (FLive.count(handle) == 0)
            FMisuse = true;
    }
    void Release(std::uintptr_t handle) {
        std::lock_guard lock(FLock);
        if (FLive.erase(handle) == 0)
            FMisuse = true;
    }
    void SetArguments(const std::vector<std::string>& arguments) {
        std::lock_guard lock(FLock);
        FArguments = arguments;
    }

  private:
    mutable std::mutex FLock;
    std::condition_variable FGateChanged;
    bool FGateShut = false;
    bool FHeld = false;
    std::vector<std::string> FCalls;
    std::vector<std::thread::id> FCallThreads;
    std::vector<std::string> FArguments;
    std::set<std::uintptr_t> FLive;
    std::uintptr_t FLastHandle = 0;
    bool FMisuse = false;
};

class TScriptedVlcBackend final : public TVlcBackend {
  public:
    explicit TScriptedVlcBackend(std::shared_ptr<TScriptedVlc> script)
        : FScript(std::move(script)) {}

    bool Bind() override {
        FScript->Record("Bind");
        return FScript->Binds;
    }
    TVlcInstance* NewInstance(const std::vector<std::string>& arguments) override {
        FScript->Record("NewInstance");
        FScript->SetArguments(arguments);
        FScript->PassGate();
        if (FScript->InstanceThrows)
            throw std::runtime_error("no instance today");
        return Handle<TVlcInstance>(FScript->NewHandle());
    }
    TVlcMedia* NewMedia(TVlcInstance* instance, const std::string& address) override {
        FScript->Record("NewMedia " + address);
        FScript->Use(Id(instance));
        if (FScript->MediaThrows)
            throw std::runtime_error("unreadable location");
        return Handle<TVlcMedia>(FScript->NewHandle());
    }
    TVlcPlayer* NewPlayer(TVlcMedia* media) override {
        FScript->Record("NewPlayer");
        FScript->Use(Id(media));
        return Handle<TVlcPlayer>(FScript->NewHandle());
    }
    void ReleaseMedia(TVlcMedia* media) override {
        FScript->Record("ReleaseMedia");
        FScript->Release(Id(media));
    }
    void SetWindow(TVlcPlayer* player, QWidget*) override {
        FScript->Record("SetWindow");
        FScript->Use(Id(player));
    }
    bool Play(TVlcPlayer* player) override {
        FScript->Record("Play");
        FScript->Use(Id(player));
        if (FScript->PlayRefused)
            return false;
        if (FScript->PlayStartsPlaying)
            FScript->Playing = true;
        return true;
    }
    void Stop(TVlcPlayer* player) override {
        FScript->Record("Stop");
        FScript->Use(Id(player));
        if (FScript->StopEndsPlaying)
            FScript->Playing = false;
    }
    bool IsPlaying(TVlcPlayer* player) override {
        FScript->Use(Id(player));
        return FScript->Playing;
    }
    void ReleasePlayer(TVlcPlayer* player) override {
        FScript->Record("ReleasePlayer");
        FScript->Release(Id(player));
        FScript->Playing = false;
    }
    void ReleaseInstance(TVlcInstance* instance) override {
        FScript->Record("ReleaseInstance");
        FScript->Release(Id(instance));
    }

  private:
    template <typename T>
    static T* Handle(std::uintptr_t id) {
        return reinterpret_cast<T*>(id);
    }
    template <typename T>
    static std::uintptr_t Id(T* handle) {
        return reinterpret_cast<std::uintptr_t>(handle);
    }

    std::shared_ptr<TScriptedVlc> FScript;
};

}  // namespace pelk_test
