#include "xml_scratch_memory.h"

#include <libxml/xmlmemory.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// glibc's alignment, which libxml2's blocks rely on; a block's header, which holds its size for
// a resize, keeps it.
constexpr std::size_t BlockAlignment = 16;
constexpr std::size_t HeaderBytes = BlockAlignment;

// The scratch memory is reused a part at a time: a tree that something keeps pins only the parts
// it lies in.
constexpr std::size_t PartBytes = 1024 * 1024;
constexpr std::size_t PartCount = XmlScratchBytes / PartBytes;

// AddressSanitizer checks, and counts as leaks, only the blocks of its own heap: under it the
// trees stay there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

constexpr std::size_t RoundedUp(std::size_t size) {
    return (size + BlockAlignment - 1) / BlockAlignment * BlockAlignment;
}

class TScratchMemory {
  public:
    TScratchMemory() {
        if (UnderAddressSanitizer)
            return;
        void* mapped = mmap(nullptr, XmlScratchBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped != MAP_FAILED)
            FBase = static_cast<std::byte*>(mapped);
    }

    bool Usable() const { return FBase != nullptr; }

    bool Holds(const void* block) const {
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const auto base = reinterpret_cast<std::uintptr_t>(FBase);
        return FBase != nullptr && address >= base && address < base + XmlScratchBytes;
    }

    // The owning thread's start: the lowest part whose blocks are all freed, so that the pages
    // touched stay as few as the trees need. False when every part holds a block.
    bool StartFreePart() {
        for (std::size_t part = 0; part < PartCount; ++part) {
            if (FBlocksInPart[part].load(std::memory_order_acquire) == 0) {
                FPart = part;
                FUsed = 0;
                return true;
            }
        }
        FPart = PartCount;
        return false;
    }

    // For the owning thread only. Null when no part has room; then none is looked for again
    // until the next scope, so that the rest of a large tree costs the heaps' price alone.
    void* Take(std::size_t size) {
        const std::size_t needed = HeaderBytes + RoundedUp(size);
        if (FPart == PartCount || (FUsed + needed > PartBytes && !StartFreePart()))
            return nullptr;
        std::byte* header = FBase + FPart * PartBytes + FUsed;
        FUsed += needed;
        std::memcpy(header, &size, sizeof size);
        FBlocksInPart[FPart].fetch_add(1, std::memory_order_relaxed);
        FBytesInUse.fetch_add(size, std::memory_order_relaxed);
        return header + HeaderBytes;
    }

    static std::size_t SizeOf(const void* block) {
        std::size_t size = 0;
        std::memcpy(&size, static_cast<const std::byte*>(block) - HeaderBytes, sizeof size);
        return size;
    }

    // For any thread.
    void Release(void* block) {
        const std::size_t part =
            static_cast<std::size_t>(static_cast<std::byte*>(block) - FBase) / PartBytes;
        FBytesInUse.fetch_sub(SizeOf(block), std::memory_order_relaxed);
        FBlocksInPart[part].fetch_sub(1, std::memory_order_release);
    }

    std::size_t BytesInUse() const { return FBytesInUse.load(std::memory_order_relaxed); }

    std::mutex Ownership;

  private:
    std::byte* FBase = nullptr;
    std::array<std::atomic<std::size_t>, PartCount> FBlocksInPart{};
    std::atomic<std::size_t> FBytesInUse{0};
    // The owning thread's part and how much of it is taken; PartCount when it has none.
    std::size_t FPart = PartCount;
    std::size_t FUsed = 0;
};

thread_local bool tInScope = false;

TScratchMemory& Memory();

void* TakeBlock(std::size_t size) {
    if (tInScope && size < XmlScratchLargestBlock) {
        if (void* block = Memory().Take(size))
            return block;
    }
    return std::malloc(size);
}

void FreeBlock(void* block) {
    if (Memory().Holds(block))
        Memory().Release(block);
    else
        std::free(block);
}

void* ResizeBlock(void* block, std::size_t size) {
    if (block == nullptr)
        return TakeBlock(size);
    if (!Memory().Holds(block))
        return std::realloc(block, size);
    void* moved = TakeBlock(size);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(size, TScratchMemory::SizeOf(block)));
    Memory().Release(block);
    return moved;
}

char* CopyText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    void* copy = TakeBlock(size);
    return copy ? static_cast<char*>(std::memcpy(copy, text, size)) : nullptr;
}

// libxml2 takes its blocks through these from the first scope on; a block taken before comes
// from the heaps and goes back to them.
TScratchMemory& Memory() {
    static TScratchMemory& memory = []() -> TScratchMemory& {
        // Never destroyed: blocks of it may be freed until the process ends.
        auto* made = new TScratchMemory();
        if (made->Usable())
            xmlMemSetup(FreeBlock, TakeBlock, ResizeBlock, CopyText);
        return *made;
    }();
    return memory;
}

}  // namespace

TXmlScratchScope::TXmlScratchScope(std::size_t textBytes) {
    TScratchMemory& memory = Memory();
    if (tInScope || !memory.Usable() || textBytes > XmlScratchTextBytes)
        return;
    FOwnership = std::unique_lock(memory.Ownership, std::try_to_lock);
    if (!FOwnership)
        return;
    memory.StartFreePart();
    tInScope = true;
}

TXmlScratchScope::~TXmlScratchScope() {
    if (FOwnership)
        tInScope = false;
}

std::size_t XmlScratchBytesInUse() {
    return Memory().BytesInUse();
}
