#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

// Keeps the pixel blocks of large pictures once their last image lets go of them, so that the
// next picture of the same byte size reuses resident pages. Blocks this large get pages of their
// own from the allocator (OwnPagesFrom), fresh at every picture otherwise: faulting in and
// clearing a full-screen picture's 8 MB held the GUI thread for tens of milliseconds at every
// slide change. At most the budget's bytes are kept, the block kept longest going first.
// Images may let go of their blocks on any thread, also after the pool is gone.
class TPixelBlockPool {
  public:
    // Four full-screen pictures: a slide change takes two (the picture at the box's size and
    // the decoded one) and gives back as many.
    static constexpr std::size_t DefaultBudgetBytes = 32 * 1024 * 1024;

    explicit TPixelBlockPool(std::size_t budgetBytes = DefaultBudgetBytes);
    TPixelBlockPool(const TPixelBlockPool&) = delete;
    TPixelBlockPool& operator=(const TPixelBlockPool&) = delete;

    // An image of the size and format with undefined pixels. Its block comes from the pool
    // when the image is large enough to have pages of its own, else it is an ordinary image;
    // null when there was no memory for it.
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
