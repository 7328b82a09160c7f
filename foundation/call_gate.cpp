/*
 * Counts calls inside the gate under one mutex. A pass enters unless the gate is closed and leaves
 * when destroyed, and the last call out wakes a Close waiting for the count to reach zero.
 */
#include "call_gate.h"

// A refused pass holds null, so its destructor does not leave.
TCallGate::TPass::TPass(TCallGate& gate) : FGate(gate.Enter() ? &gate : nullptr) {}

TCallGate::TPass::~TPass() {
    if (FGate != nullptr)
        FGate->Leave();
}

bool TCallGate::Enter() {
    std::lock_guard lock(FLock);
    if (FClosed)
        return false;
    ++FInside;
    return true;
}

void TCallGate::Leave() {
    std::lock_guard lock(FLock);
    if (--FInside == 0)
        FEmptied.notify_all();
}

bool TCallGate::Close(std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    FClosed = true;
    return FEmptied.wait_for(lock, limit, [this] { return FInside == 0; });
}
