#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Finds where the first XML document of a byte stream ends, so that a stream that TCP split
// or joined can be cut into messages. It only looks at the markup that decides where the root
// element closes (prolog, comments, processing instructions, CDATA, quoted attribute values,
// start and end tags); the parser judges the rest.

enum class TXmlScanState {
    // The root element has not closed yet: wait for more bytes.
    Incomplete,
    // The first Length bytes hold one document: its root element and what follows it up to
    // the next document (blanks, NUL bytes, comments, processing instructions).
    Complete,
    // The bytes can never begin a well-formed document (text before the root, a stray end
    // tag, text after the root): take them all as one message, which the parser refuses.
    Malformed,
};

struct TXmlScan {
    TXmlScanState State = TXmlScanState::Incomplete;
    std::size_t Length = 0;
};

// Scans a stream that grows between calls, going on where the last call stopped: a message that
// arrives in many reads is examined once, not once for each read. Each call's bytes must begin
// with the last call's, until a result other than Incomplete or Reset starts a new stream. The
// results are those of ScanXmlDocument on the same bytes.
class TXmlDocumentScanner {
  public:
    TXmlScan Scan(std::string_view bytes);
    // The stream was cut, cleared or dropped: the next call's bytes are a new one.
    void Reset();
    // The bytes looked at over every call since construction; a word that the end of the data
    // cut short is looked at again.
    std::size_t ExaminedBytes() const { return FExamined; }

  private:
    enum class TStep { Done, NeedMore, Bad };
    // What the bytes at FPos are inside of.
    enum class TWithin { Nothing, Text, Instruction, Comment, CData, Doctype, StartTag, EndTag };
    struct TName {
        std::size_t Offset;
        std::size_t Length;
    };

    TStep SkipProlog();
    TStep SkipRootElement();
    TStep BeginRootMarkup();
    void Begin(TWithin markup, std::size_t openerLength);
    TStep FinishMarkup();
    TStep FinishAt(std::string_view terminator);
    TStep FinishDoctype();
    TStep FinishStartTag();
    TStep FinishEndTag();
    bool NextUnquotedByte(char& c);
    TXmlScan ScanTrailer();

    // The bytes of the call under way.
    std::string_view FBytes;
    // The next byte to look at; every byte before it is decided.
    std::size_t FPos = 0;
    bool FInRoot = false;
    TWithin FWithin = TWithin::Nothing;
    // The '<' of the markup that FWithin names.
    std::size_t FMarkupStart = 0;
    // Inside a quoted value: its quote; else 0.
    char FQuote = 0;
    int FDoctypeDepth = 0;
    // Of a start tag: where its name ends, once a byte that is no name byte has arrived.
    std::size_t FNameEnd = 0;
    std::vector<TName> FOpen;
    std::size_t FExamined = 0;
};

// The first document of bytes that are scanned whole.
TXmlScan ScanXmlDocument(std::string_view bytes);

// True when the bytes hold nothing but blanks and NUL bytes.
bool IsBlankXmlData(std::string_view bytes);
