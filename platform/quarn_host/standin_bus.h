#pragma once

// The stand-in host's sharing service: one bus per process, in a library of its own that every
// copy of the stand-in host links, so that several copies (one per simulated display) find the
// same bus and reach each other's apps.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin_script.h"

#define QUARN_BUS_API __attribute__((visibility("default")))

class QUARN_BUS_API TSharingBus {
  public:
    // Hands a message to a member's app; its answer, or no value for none.
    using TDeliver = std::function<std::optional<std::string>(const TStandInEntity& source,
                                                              const std::string& message)>;
    using TMemberId = std::uint64_t;

    // Adds a member behind the others; a member's entity is its address, application
    // identifier and context.
    TMemberId Join(TStandInEntity entity, TDeliver deliver);
    // False when no such member was on the bus.
    bool Leave(TMemberId member);
    // Removes the first member with this address and application identifier.
    bool Leave(const std::string& entityIp, const std::string& appIdentifier);

    // The members whose application identifier and context match one of apps, in joining
    // order.
    std::vector<TStandInEntity> Lookup(const std::vector<TStandInEntity>& apps) const;

    // Delivers message to the target's app on a thread of its own and waits for the answer;
    // a target that is not on the bus, or is unreachable, answers {"result":-1,"ip":target}.
    std::optional<std::string> Send(const TStandInEntity& source, const TStandInEntity& target,
                                    const std::string& message) const;

    // A member played by the bus itself: answers each message with the next of its answers
    // (the last one repeating) after a delay, or is unreachable. A held member gives no answer
    // until ReleaseHeldAnswers.
    struct TScriptedMember {
        TStandInEntity Entity;
        std::vector<std::optional<std::string>> Answers{std::nullopt};
        std::chrono::milliseconds Delay{0};
        bool Unreachable = false;
        bool Held = false;
    };
    TMemberId AddScripted(TScriptedMember member);

    // Lets every held member on the bus answer, the messages it holds and those to come.
    void ReleaseHeldAnswers();

    // Forgets every member, releasing the held ones.
    void Clear();

  private:
    struct TMember {
        TMemberId Id = 0;
        TStandInEntity Entity;
        std::shared_ptr<const TDeliver> Deliver;  // null: unreachable
    };

    // Opened once, by ReleaseHeldAnswers or Clear.
    struct THeldAnswers {
        std::mutex Lock;
        std::condition_variable Released;
        bool Open = false;
    };

    mutable std::mutex FLock;
    std::vector<TMember> FMembers;
    std::vector<std::shared_ptr<THeldAnswers>> FHeld;
    TMemberId FNextId = 1;
};

QUARN_BUS_API TSharingBus& SharingBus();
