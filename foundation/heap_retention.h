#pragma once

#include <cstddef>

// Blocks of this many bytes or more get pages of their own from the allocator, which go back to
// the system when the block is freed. Smaller blocks come from the heaps, whose freed pages stay
// resident and are reused. Above every block that the GUI thread takes again and again (a
// message at its 4 MiB limit as its buffers grow, a full-screen picture of about 8 MB), whose
// fresh pages would hold it at every use; at most the 16 MiB buffers that the camera's player
// takes on each of the threads it makes anew, which a heap of every such thread would keep.
inline constexpr std::size_t OwnPagesFrom = 12 * 1024 * 1024;

// Keeps freed large blocks from staying resident for the process's life. Without it, glibc
// raises its threshold to the size of the first such block freed (up to 32 MiB) and serves the
// next ones from the heaps, whose free middle it never returns. Called first thing in main,
// before any thread allocates.
void LimitHeapRetention();
