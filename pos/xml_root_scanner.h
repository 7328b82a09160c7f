#pragma once

#include <cstddef>
#include <string_view>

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

TXmlScan ScanXmlDocument(std::string_view bytes);

// True when the bytes hold nothing but blanks and NUL bytes.
bool IsBlankXmlData(std::string_view bytes);
