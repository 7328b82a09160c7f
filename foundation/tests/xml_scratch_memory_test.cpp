#include "xml_scratch_memory.h"

#include <libxml/xmlmemory.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "xml_document.h"
#include "xml_dom_version.h"

namespace {

struct TFilledBlock {
    void* Bytes;
    std::size_t Size;
    char Fill;
};

TFilledBlock TakeFilled(std::size_t size, char fill) {
    void* bytes = xmlMalloc(size);
    std::memset(bytes, fill, size);
    return {bytes, size, fill};
}

bool HoldsItsFill(const TFilledBlock& block, std::size_t size) {
    const auto* bytes = static_cast<const char*>(block.Bytes);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != block.Fill)
            return false;
    }
    return true;
}

// Sizes on both sides of the alignment and of the largest scratch block.
const std::size_t BlockSizes[] = {
    1, 15, 16, 17, 100, 1000, XmlScratchLargestBlock - 1, XmlScratchLargestBlock, 200 * 1024};

// A document of count items, whose tree takes about 800 bytes an item.
std::string OrderOfItems(std::size_t count) {
    std::string text = "<Order>";
    for (std::size_t i = 0; i < count; ++i)
        text += "<Item Code=\"" + std::to_string(i) + "\" Name=\"Burger\" Price=\"1.00\"/>";
    return text + "</Order>";
}

std::size_t ItemsIn(const TXmlDocument& document) {
    return document.DocumentElement().ChildNodes().Length();
}

TEST(XmlScratchMemoryTest, BlocksOutliveTheirScopeAndKeepTheirBytesWhereverTheyAreResized) {
    std::vector<TFilledBlock> blocks;
    {
        const TXmlScratchScope scope(0);
        for (const std::size_t size : BlockSizes)
            blocks.push_back(TakeFilled(size, static_cast<char>('a' + blocks.size())));
        char* copy = xmlMemStrdup("a text of the tree");
        EXPECT_STREQ(copy, "a text of the tree");
        xmlFree(copy);
    }
    EXPECT_GT(XmlScratchBytesInUse(), 0u);
    // Grown outside a scope, shrunk inside another, freed on another thread.
    for (TFilledBlock& block : blocks) {
        block.Bytes = xmlRealloc(block.Bytes, block.Size * 2);
        ASSERT_TRUE(HoldsItsFill(block, block.Size)) << block.Size;
    }
    {
        const TXmlScratchScope scope(0);
        for (TFilledBlock& block : blocks) {
            block.Bytes = xmlRealloc(block.Bytes, block.Size / 2 + 1);
            ASSERT_TRUE(HoldsItsFill(block, block.Size / 2 + 1)) << block.Size;
        }
    }
    std::thread([&] {
        for (const TFilledBlock& block : blocks)
            xmlFree(block.Bytes);
    }).join();
    EXPECT_EQ(XmlScratchBytesInUse(), 0u);
}

// What a kept tree lies in is not handed out again until the tree is freed.
TEST(XmlScratchMemoryTest, ALaterScopeLeavesTheBlocksOfAKeptTreeAlone) {
    std::vector<TFilledBlock> kept;
    {
        const TXmlScratchScope scope(0);
        for (int i = 0; i < 1000; ++i)
            kept.push_back(TakeFilled(100 + i % 300, 'k'));
    }
    // Every other block freed: parts with blocks left must not be taken again.
    for (std::size_t i = 0; i < kept.size(); i += 2)
        xmlFree(kept[i].Bytes);
    std::vector<TFilledBlock> later;
    for (int round = 0; round < 3; ++round) {
        const TXmlScratchScope scope(0);
        for (int i = 0; i < 20000; ++i)
            later.push_back(TakeFilled(200, 'l'));
    }
    for (std::size_t i = 1; i < kept.size(); i += 2) {
        EXPECT_TRUE(HoldsItsFill(kept[i], kept[i].Size)) << i;
        xmlFree(kept[i].Bytes);
    }
    for (const TFilledBlock& block : later)
        xmlFree(block.Bytes);
    EXPECT_EQ(XmlScratchBytesInUse(), 0u);
}

// A tree larger than the scratch memory, one whose text is too long for it and one built on a
// second thread while the first holds it take their blocks from the heaps, and are whole.
TEST(XmlScratchMemoryTest, TreesBeyondTheScratchMemoryAreWhole) {
    // Empty elements take more than 24 bytes of tree for each byte of text.
    const std::size_t emptyItems = XmlScratchTextBytes / 4 - 4;
    std::string empty = "<r>";
    for (std::size_t i = 0; i < emptyItems; ++i)
        empty += "<i/>";
    empty += "</r>";
    ASSERT_LE(empty.size(), XmlScratchTextBytes);
    const std::string longText = OrderOfItems(XmlScratchTextBytes / 40);
    ASSERT_GT(longText.size(), XmlScratchTextBytes);
    const std::string small = OrderOfItems(2000);

    TXmlDocument spilled = MyCoDOMDocument::Create();
    TXmlDocument fromTheHeaps = MyCoDOMDocument::Create();
    TXmlDocument onASecondThread = MyCoDOMDocument::Create();
    {
        const TXmlScratchScope scope(empty.size());
        ASSERT_TRUE(spilled.LoadXml(empty));
        const std::size_t inUse = XmlScratchBytesInUse();
        EXPECT_GT(inUse, XmlScratchBytes / 2);
        std::thread([&] {
            const TXmlScratchScope scope(small.size());
            ASSERT_TRUE(onASecondThread.LoadXml(small));
        }).join();
        EXPECT_EQ(XmlScratchBytesInUse(), inUse);
    }
    EXPECT_EQ(ItemsIn(spilled), emptyItems);
    EXPECT_EQ(ItemsIn(onASecondThread), 2000u);
    spilled = {};
    EXPECT_EQ(XmlScratchBytesInUse(), 0u);
    {
        const TXmlScratchScope scope(longText.size());
        ASSERT_TRUE(fromTheHeaps.LoadXml(longText));
        EXPECT_EQ(XmlScratchBytesInUse(), 0u);
    }
    EXPECT_EQ(fromTheHeaps.DocumentElement().LastChild().AttributeNode("Code").Text(),
              std::to_string(XmlScratchTextBytes / 40 - 1));
}

}  // namespace
