/*
 * Keeps one process-wide list of members, each an entity with an optional delivery function, and
 * routes messages between them. Every operation holds FLock only while reading or changing that
 * list. Send copies a member's delivery function out under the lock and calls it after releasing
 * it, so a member leaving mid-delivery does not destroy the function being run. Scripted members
 * wrap their answer list in such a function, optionally blocked by a latch that ReleaseHeldAnswers
 * or Clear opens.
 */
#include "standin_bus.h"

#include <strings.h>
#include <algorithm>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

// Case-insensitive, so "App" matches "APP"; every match on the bus goes through this.
bool SameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// For target "x" this gives {"result":-1,"ip":"x"}; ordered_json keeps "result" first.
std::string Unreachable(const std::string& targetIp) {
    return nlohmann::ordered_json{{"result", -1}, {"ip", targetIp}}.dump();
}

}  // namespace

TSharingBus::TMemberId TSharingBus::Join(TStandInEntity entity, TDeliver deliver) {
    std::lock_guard lock(FLock);
    // Ids start at 1 and only grow, so a removed member's id is never given out again.
    const TMemberId id = FNextId++;
    FMembers.push_back(
        {id, std::move(entity), std::make_shared<const TDeliver>(std::move(deliver))});
    return id;
}

bool TSharingBus::Leave(TMemberId member) {
    std::lock_guard lock(FLock);
    const auto found = std::find_if(FMembers.begin(), FMembers.end(),
                                    [&](const TMember& m) { return m.Id == member; });
    if (found == FMembers.end())
        return false;
    FMembers.erase(found);
    return true;
}

bool TSharingBus::Leave(const std::string& entityIp, const std::string& appIdentifier) {
    std::lock_guard lock(FLock);
    // Context is not compared here, so the first match in joining order is removed, whatever its
    // context.
    const auto found = std::find_if(FMembers.begin(), FMembers.end(), [&](const TMember& m) {
        return SameText(m.Entity.EntityIp, entityIp) &&
               SameText(m.Entity.AppIdentifier, appIdentifier);
    });
    if (found == FMembers.end())
        return false;
    FMembers.erase(found);
    return true;
}

std::vector<TStandInEntity> TSharingBus::Lookup(const std::vector<TStandInEntity>& apps) const {
    std::lock_guard lock(FLock);
    std::vector<TStandInEntity> found;
    for (const TMember& member : FMembers) {
        // The address is not compared, and each member is added at most once even when several
        // entries of apps match it.
        const bool wanted = std::any_of(apps.begin(), apps.end(), [&](const TStandInEntity& app) {
            return SameText(app.AppIdentifier, member.Entity.AppIdentifier) &&
                   SameText(app.Context, member.Entity.Context);
        });
        if (wanted)
            found.push_back(member.Entity);
    }
    return found;
}

std::optional<std::string> TSharingBus::Send(const TStandInEntity& source,
                                             const TStandInEntity& target,
                                             const std::string& message) const {
    std::shared_ptr<const TDeliver> deliver;
    {
        std::lock_guard lock(FLock);
        const auto found = std::find_if(FMembers.begin(), FMembers.end(), [&](const TMember& m) {
            return SameText(m.Entity.EntityIp, target.EntityIp) &&
                   SameText(m.Entity.AppIdentifier, target.AppIdentifier) &&
                   SameText(m.Entity.Context, target.Context);
        });
        // A member added as unreachable has a null Deliver and so gets the same answer as a
        // missing one.
        if (found != FMembers.end())
            deliver = found->Deliver;
    }
    if (!deliver)
        return Unreachable(target.EntityIp);
    // The target's app runs on a thread of the host, never on the sender's.
    return std::async(std::launch::async, [&] { return (*deliver)(source, message); }).get();
}

TSharingBus::TMemberId TSharingBus::AddScripted(TScriptedMember member) {
    const TStandInEntity entity = member.Entity;
    if (member.Unreachable) {
        std::lock_guard lock(FLock);
        const TMemberId id = FNextId++;
        FMembers.push_back({id, entity, nullptr});
        return id;
    }
    auto answers =
        std::make_shared<TAnswers<std::optional<std::string>>>(std::move(member.Answers));
    // Concurrent Sends to this member reach Next one at a time, so each message takes the next
    // answer in turn.
    auto answersLock = std::make_shared<std::mutex>();
    const std::chrono::milliseconds delay = member.Delay;
    std::shared_ptr<THeldAnswers> held;
    if (member.Held) {
        held = std::make_shared<THeldAnswers>();
        std::lock_guard lock(FLock);
        // Registered before joining, so a release that happens later can open it.
        FHeld.push_back(held);
    }
    return Join(entity,
                [answers, answersLock, delay, held](const TStandInEntity&, const std::string&) {
                    if (held) {
                        std::unique_lock lock(held->Lock);
                        held->Released.wait(lock, [&] { return held->Open; });
                    }
                    // The delay counts from release, not from the message's arrival.
                    std::this_thread::sleep_for(delay);
                    std::lock_guard lock(*answersLock);
                    return answers->Next();
                });
}

void TSharingBus::ReleaseHeldAnswers() {
    std::vector<std::shared_ptr<THeldAnswers>> held;
    {
        std::lock_guard lock(FLock);
        // Emptying FHeld means held members added after this call stay closed until the next
        // release.
        held.swap(FHeld);
    }
    for (const auto& answers : held) {
        std::lock_guard lock(answers->Lock);
        answers->Open = true;
        answers->Released.notify_all();
    }
}

void TSharingBus::Clear() {
    {
        std::lock_guard lock(FLock);
        // Members are removed before the latches open, so deliveries already waiting still return
        // their answers.
        FMembers.clear();
    }
    ReleaseHeldAnswers();
}

TSharingBus& SharingBus() {
    // A function-local static is built once, even with concurrent first calls.
    static TSharingBus bus;
    return bus;
}
