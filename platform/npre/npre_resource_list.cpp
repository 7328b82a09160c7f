/*
 * Keeps a mutex-guarded list of resource names and hands them out as a chain of entries laid out
 * in one byte block. Add, Delete and Query work on the vector of names by exact match. Grab builds
 * a fresh block under the lock, each entry holding a Next pointer followed by the zero-terminated
 * name, and keeps that block alive in FGrabbed. Release frees every grabbed block at once, so a
 * chain stays valid across later Adds and Deletes but no longer than the next Release.
 */
#include "npre_resource_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A null name becomes the empty string, so Add rejects it, and Delete and Query match nothing
// because Add never stores an empty name.
std::u16string NameOf(const char16_t* name) {
    return name == nullptr ? std::u16string() : std::u16string(name);
}

// One entry: the next entry's address, then the name with its zero unit, padded to the
// entry's alignment.
std::size_t EntrySize(const std::u16string& name) {
    // The header and the name's units with their zero unit, rounded up to the alignment; with an
    // 8-byte, 8-aligned header, "POS1" needs 8 + 5 * 2 = 18 bytes and takes 24.
    const std::size_t size = sizeof(NpreResourceEntry) + (name.size() + 1) * sizeof(char16_t);
    constexpr std::size_t align = alignof(NpreResourceEntry);
    return (size + align - 1) / align * align;
}

}  // namespace

std::int32_t TNpreResourceList::Add(const char16_t* name) {
    std::u16string text = NameOf(name);
    if (text.empty())
        return EINVAL;
    std::lock_guard lock(FLock);
    FNames.push_back(std::move(text));
    return 0;
}

std::int32_t TNpreResourceList::Delete(const char16_t* name) {
    std::lock_guard lock(FLock);
    // Only the first match is erased, so a name added twice is still held after one Delete.
    const auto found = std::find(FNames.begin(), FNames.end(), NameOf(name));
    if (found == FNames.end())
        return ENOENT;
    FNames.erase(found);
    return 0;
}

std::int32_t TNpreResourceList::Query(const char16_t* name) {
    std::lock_guard lock(FLock);
    return std::find(FNames.begin(), FNames.end(), NameOf(name)) == FNames.end() ? ENOENT : 0;
}

const NpreResourceEntry* TNpreResourceList::Grab() {
    std::lock_guard lock(FLock);
    if (FNames.empty())
        return nullptr;
    // All sizes are summed first so that every entry fits in one allocation and the Next pointers
    // stay inside it.
    std::size_t total = 0;
    for (const std::u16string& name : FNames)
        total += EntrySize(name);
    // new[] of bytes is aligned for any ordinary type, the entries' pointers included.
    auto block = std::make_unique<std::byte[]>(total);
    std::byte* place = block.get();
    for (std::size_t i = 0; i < FNames.size(); ++i) {
        const std::size_t size = EntrySize(FNames[i]);
        auto* entry = reinterpret_cast<NpreResourceEntry*>(place);
        // Each Next points at the following entry's start in the same block, and the last one is
        // null to end the chain.
        entry->Next =
            i + 1 < FNames.size() ? reinterpret_cast<NpreResourceEntry*>(place + size) : nullptr;
        // The copy takes the zero unit from c_str too, so each name in the chain is terminated.
        std::memcpy(place + sizeof(NpreResourceEntry), FNames[i].c_str(),
                    (FNames[i].size() + 1) * sizeof(char16_t));
        place += size;
    }
    // Each Grab adds a block of its own; earlier chains stay readable until Release clears them
    // all.
    FGrabbed.push_back(std::move(block));
    return reinterpret_cast<const NpreResourceEntry*>(FGrabbed.back().get());
}

std::int32_t TNpreResourceList::Release() {
    std::lock_guard lock(FLock);
    FGrabbed.clear();
    return 0;
}
