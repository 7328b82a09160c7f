#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

// Keeps the pixel blocks of large pictures once their last image lets go of them, so that the
// next picture of the same byte size reuses resident pages. Freed, such a block is given back to
// the system whenever it lies at the top of its heap, and faulting in and clearing a full-screen
// picture's 8 MB afresh held the GUI thread for tens of milliseconds at a slide change. At most
// the budget's bytes are kept, the block kept longest going first. Images may let go of their
// blocks on any thread, also after the pool is gone.
class TPixelBlockPool {
  public:
    // Four full-screen pictures: a slide change takes two (the picture at the box's size and
    // the decoded one) and gives back as many.
    static constexpr std::size_t DefaultBudgetBytes = 32 * 1024 * 1024;
    // Smaller images are ordinary ones: their pages are cheap to fault in afresh.
    static constexpr std::size_t PooledFromBytes = 1024 * 1024;

    explicit TPixelBlockPool(std::size_t budgetBytes = DefaultBudgetBytes);
    TPixelBlockPool(const TPixelBlockPool&) = delete;
    TPixelBlockPool& operator=(const TPixelBlockPool&) = delete;

    // An image of the size and format with undefined pixels. Its block comes from the pool
    // from PooledFromBytes on, else it is an ordinary image; null when there was no memory.
    QImage NewImage(QSize size, QImage::Format format);
    // The bytes of the blocks that wait for their next image.
    std::size_t KeptBytes() const;

  private:
    struct TState;
    struct TLoan;
    static void GiveBack(void* loan);

    std::shared_ptr<TState> FState;
};

// The pool of the program's pictures.
TPixelBlockPool& ProgramPixelBlocks();
