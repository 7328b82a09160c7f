#pragma once

// Keeps freed large blocks from staying resident for the process's life: a block of a mebibyte
// or more gets pages of its own, which go back to the system when it is freed. Without this,
// glibc raises that threshold to the size of the first such block freed (up to 32 MiB) and
// serves the next ones from the heap, whose free middle it never returns and whose free top it
// returns only above twice the threshold; a display that receives messages at their 4 MiB
// limit and 64 MiB transfers for months would keep what they once took. A large block that the
// GUI thread takes again and again is better kept and reused: a fresh one is faulted in and
// cleared at every use. Called first thing in main, before any thread allocates.
void LimitHeapRetention();
