/*
 * Hands out QImages whose large pixel blocks come from a byte-size-keyed cache. NewImage computes
 * the byte size; small images are plain QImages. Larger ones take a block through TState::Take and
 * wrap it in a TLoan, which the QImage owns through the cleanup function GiveBack. When the last
 * copy releases the image, GiveBack passes the block to Keep. Each loan shares ownership of the
 * state, so a block returned after the pool is gone still has a state to go to. Lock guards Kept
 * and KeptBytes.
 */
#include "pixel_block_pool.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "heap_retention.h"

struct TPixelBlockPool::TState {
    struct TBlock {
        std::size_t Bytes;
        std::unique_ptr<uchar[]> Pixels;
    };

    explicit TState(std::size_t budgetBytes) : BudgetBytes(budgetBytes) {}

    const std::size_t BudgetBytes;
    mutable std::mutex Lock;
    // The block kept longest first.
    std::deque<TBlock> Kept;
    std::size_t KeptBytes = 0;

    std::unique_ptr<uchar[]> Take(std::size_t bytes) {
        {
            const std::lock_guard lock(Lock);
            // The block kept last is the likeliest to be resident still.
            const auto found = std::find_if(Kept.rbegin(), Kept.rend(),
                                            [bytes](const TBlock& b) { return b.Bytes == bytes; });
            if (found != Kept.rend()) {
                std::unique_ptr<uchar[]> pixels = std::move(found->Pixels);
                Kept.erase(std::next(found).base());
                KeptBytes -= bytes;
                return pixels;
            }
        }
        // Allocated outside the lock. On failure it is null, and NewImage then returns a null
        // image.
        return std::unique_ptr<uchar[]>(new (std::nothrow) uchar[bytes]);
    }

    void Keep(TBlock block) {
        // Freed once the lock is let go.
        std::deque<TBlock> dropped;
        const std::lock_guard lock(Lock);
        KeptBytes += block.Bytes;
        Kept.push_back(std::move(block));
        // With a 32 MB budget holding three 8 MB blocks, adding a 16 MB block gives 40 MB, so the
        // oldest block goes and 32 MB remain. A single block larger than the budget is itself
        // dropped.
        while (KeptBytes > BudgetBytes) {
            KeptBytes -= Kept.front().Bytes;
            dropped.push_back(std::move(Kept.front()));
            Kept.pop_front();
        }
    }
};

// A block lent to an image, given back when the image's last copy lets go of it.
struct TPixelBlockPool::TLoan {
    std::shared_ptr<TState> Pool;
    TState::TBlock Block;
};

TPixelBlockPool::TPixelBlockPool(std::size_t budgetBytes)
    : FState(std::make_shared<TState>(budgetBytes)) {}

QImage TPixelBlockPool::NewImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage(size, format);
    const qsizetype bitsPerLine =
        qsizetype{size.width()} * QImage::toPixelFormat(format).bitsPerPixel();
    // QImage's own line length: whole 32-bit words.
    const qsizetype bytesPerLine = (bitsPerLine + 31) / 32 * 4;
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * size.height();
    if (bytes < OwnPagesFrom)
        return QImage(size, format);
    auto loan = std::make_unique<TLoan>(TLoan{FState, {bytes, FState->Take(bytes)}});
    if (!loan->Block.Pixels)
        return {};
    uchar* const pixels = loan->Block.Pixels.get();
    return QImage(pixels, size.width(), size.height(), bytesPerLine, format, &GiveBack,
                  loan.release());
}

std::size_t TPixelBlockPool::KeptBytes() const {
    const std::lock_guard lock(FState->Lock);
    return FState->KeptBytes;
}

void TPixelBlockPool::GiveBack(void* loan) {
    // Retakes ownership of the loan, so the loan and its share of the state are freed after Keep.
    const std::unique_ptr<TLoan> returned(static_cast<TLoan*>(loan));
    returned->Pool->Keep(std::move(returned->Block));
}

TPixelBlockPool& ProgramPixelBlocks() {
    static TPixelBlockPool pool;
    return pool;
}
