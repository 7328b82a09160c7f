#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// The blocks that the layer hands out. A block allocated on a thread while a delivery runs there
// belongs to that delivery and is freed when it ends; any other block lives until Close.
class TNpreMemory {
    struct TFree {
        void operator()(void* block) const { std::free(block); }
    };
    using TBlock = std::unique_ptr<void, TFree>;

  public:
    // A zero-filled block, or null for a negative size, an exhausted system or the failure
    // chosen through FailAllocation.
    void* Allocate(std::int32_t size);
    // The allocation that many calls from now (1: the next) gives null; 0 or less: none.
    void FailAllocation(std::int32_t nth);
    // Frees the blocks allocated outside deliveries.
    void Close();

    // Collects the blocks allocated on this thread while it lives, and frees them at its end.
    class TDeliveryScope {
      public:
        TDeliveryScope();
        ~TDeliveryScope();
        TDeliveryScope(const TDeliveryScope&) = delete;
        TDeliveryScope& operator=(const TDeliveryScope&) = delete;

      private:
        std::vector<TBlock> FBlocks;
    };

  private:
    bool TakeChosenFailure();

    std::mutex FLock;
    std::vector<TBlock> FBlocks;
    std::int32_t FFailCountdown = 0;

    static thread_local std::vector<TBlock>* DeliveryBlocks;
};
