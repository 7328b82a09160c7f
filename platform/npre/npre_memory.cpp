/*
 * Hands out zero-filled blocks and owns them. A thread-local pointer set by TDeliveryScope sends
 * the blocks made during a delivery to that scope; the rest go to a shared list that Close frees.
 */
#include "npre_memory.h"

thread_local std::vector<TNpreMemory::TBlock>* TNpreMemory::DeliveryBlocks = nullptr;

TNpreMemory::TDeliveryScope::TDeliveryScope() {
    DeliveryBlocks = &FBlocks;
}

TNpreMemory::TDeliveryScope::~TDeliveryScope() {
    DeliveryBlocks = nullptr;
}

bool TNpreMemory::TakeChosenFailure() {
    std::lock_guard lock(FLock);
    if (FFailCountdown <= 0)
        return false;
    // With nth 3, the first two calls lower the countdown to 2 and 1, the third reaches 0 and
    // fails, and no later call fails.
    return --FFailCountdown == 0;
}

void* TNpreMemory::Allocate(std::int32_t size) {
    // A negative size returns before the countdown, so it uses up no chosen failure.
    if (size < 0 || TakeChosenFailure())
        return nullptr;
    TBlock block(std::calloc(1, size == 0 ? 1 : static_cast<std::size_t>(size)));
    if (block == nullptr)
        return nullptr;
    void* address = block.get();
    if (DeliveryBlocks != nullptr) {
        // No lock is needed here: the vector is this thread's own.
        DeliveryBlocks->push_back(std::move(block));
    } else {
        std::lock_guard lock(FLock);
        FBlocks.push_back(std::move(block));
    }
    return address;
}

void TNpreMemory::FailAllocation(std::int32_t nth) {
    std::lock_guard lock(FLock);
    FFailCountdown = nth;
}

void TNpreMemory::Close() {
    std::lock_guard lock(FLock);
    FBlocks.clear();
}
