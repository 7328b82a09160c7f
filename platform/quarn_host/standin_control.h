#pragma once

// For tests: the control exports of the stand-in host library, reached in a library file that
// the program's binding loads as well (the same file is the same loaded instance).

#include <dlfcn.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "quarn_standin.h"

class THostLibrary {
  public:
    explicit THostLibrary(const std::string& path) : FHandle(dlopen(path.c_str(), RTLD_NOW)) {
        if (FHandle == nullptr)
            throw std::runtime_error(dlerror());
    }
    ~THostLibrary() { dlclose(FHandle); }
    THostLibrary(const THostLibrary&) = delete;
    THostLibrary& operator=(const THostLibrary&) = delete;

    template <class TFunction>
    TFunction* Function(const char* name) const {
        auto* function = reinterpret_cast<TFunction*>(dlsym(FHandle, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return function;
    }

  private:
    void* FHandle;
};

// The stand-in host's script, record and callback firing.
class TStandInControl {
  public:
    explicit TStandInControl(const std::string& path) : FLibrary(path) {}

    bool SetScript(const nlohmann::json& script) const {
        return FLibrary.Function<decltype(QuarnStandInSetScript)>("QuarnStandInSetScript")(
            script.dump().c_str());
    }
    void Reset() const { FLibrary.Function<decltype(QuarnStandInReset)>("QuarnStandInReset")(); }
    nlohmann::json Calls() const {
        char* text = FLibrary.Function<decltype(QuarnStandInCalls)>("QuarnStandInCalls")();
        const nlohmann::json calls = nlohmann::json::parse(text);
        FLibrary.Function<decltype(QuarnStandInFreeText)>("QuarnStandInFreeText")(text);
        return calls;
    }
    int Count(const std::string& name) const {
        return Calls().value(name, nlohmann::json::object()).value("Count", 0);
    }
    nlohmann::json LastCall(const std::string& name) const {
        return Calls().at(name).at("Calls").back();
    }
    // Fires at once from the stand-in's thread.
    bool Fire(const std::string& callback,
              const nlohmann::json& arguments = nlohmann::json::object()) const {
        return FLibrary.Function<decltype(QuarnStandInFire)>("QuarnStandInFire")(
            callback.c_str(), arguments.dump().c_str(), 0);
    }
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        return FLibrary.Function<decltype(QuarnStandInWaitIdle)>("QuarnStandInWaitIdle")(
            static_cast<std::int32_t>(limit.count()));
    }

    // The sharing bus, shared by every copy of the stand-in in the process.
    bool AddBusMember(const nlohmann::json& member) const {
        return FLibrary.Function<decltype(QuarnStandInAddBusMember)>("QuarnStandInAddBusMember")(
            member.dump().c_str());
    }
    void ReleaseHeldAnswers() const {
        FLibrary.Function<decltype(QuarnStandInReleaseHeldAnswers)>(
            "QuarnStandInReleaseHeldAnswers")();
    }
    bool LeaveBus(const std::string& entityIp, const std::string& appIdentifier) const {
        return FLibrary.Function<decltype(QuarnStandInLeaveBus)>("QuarnStandInLeaveBus")(
            entityIp.c_str(), appIdentifier.c_str());
    }
    // The answer of target to message as if source sent it; null for none.
    nlohmann::json BusDeliver(const nlohmann::json& source, const nlohmann::json& target,
                              const std::string& message) const {
        char* answer =
            FLibrary.Function<decltype(QuarnStandInBusDeliver)>("QuarnStandInBusDeliver")(
                source.dump().c_str(), target.dump().c_str(), message.c_str());
        if (answer == nullptr)
            return nullptr;
        const std::string text = answer;
        FLibrary.Function<decltype(QuarnStandInFreeText)>("QuarnStandInFreeText")(answer);
        return text;
    }
    void ClearBus() const {
        FLibrary.Function<decltype(QuarnStandInClearBus)>("QuarnStandInClearBus")();
    }

  private:
    THostLibrary FLibrary;
};
