#pragma once

#include <cstddef>
#include <mutex>

// How much scratch memory the trees built in scopes keep resident for the next ones: more than
// the tree of a 5,000-item order. What a tree takes beyond it comes from the heaps.
inline constexpr std::size_t XmlScratchBytes = 32 * 1024 * 1024;

// The longest text whose tree a scope builds in scratch memory. A register's tree takes about 20
// bytes for each byte of its text; one that outgrows the scratch memory would take the rest from
// the heaps, which would then fault more in at each such message than with the whole tree.
inline constexpr std::size_t XmlScratchTextBytes = XmlScratchBytes / 24;

// Blocks of this many bytes or more come from the heaps even in a scope: a message's copy and the
// parser's larger buffers, few and freed at the parse's end.
inline constexpr std::size_t XmlScratchLargestBlock = 64 * 1024;

// While a thread holds one, the blocks that libxml2 takes on that thread (a tree's nodes,
// attributes and texts, the parser's own) come from scratch memory of the program's own, whose
// pages stay resident once touched. The heaps give their free pages back every few seconds, and
// a register's large message, parsed into tens of thousands of small blocks, would otherwise
// fault megabytes back in on the GUI thread each time, where a fault is slow.
// A block outlives the scope and may be freed or resized on any thread; a part of the scratch
// memory is reused once every block taken from it is freed. One thread at a time uses it: a
// scope on another thread meanwhile takes its blocks from the heaps.
class TXmlScratchScope {
  public:
    // For a tree made from textBytes of XML: above XmlScratchTextBytes its blocks come from the
    // heaps.
    explicit TXmlScratchScope(std::size_t textBytes);
    ~TXmlScratchScope();
    TXmlScratchScope(const TXmlScratchScope&) = delete;
    TXmlScratchScope& operator=(const TXmlScratchScope&) = delete;

  private:
    std::unique_lock<std::mutex> FOwnership;
};

// The bytes of scratch memory in blocks not yet freed.
std::size_t XmlScratchBytesInUse();
