/*
 * Finds where the first XML document in a growing byte stream ends by walking only the markup that
 * can move the close of the root element. Scan picks up from the saved position FPos and the saved
 * markup state FWithin, so each call looks only at bytes the last call did not settle. SkipProlog
 * runs up to the root's '<', SkipRootElement runs until FOpen, the stack of open element names, is
 * empty again, and ScanTrailer decides how much after the root still belongs to this document. A
 * Complete or Malformed result resets the state for the next stream and keeps only the count of
 * examined bytes.
 */
#include "xml_root_scanner.h"

#include <algorithm>
#include <string_view>

#include "text_case.h"

namespace {

constexpr std::size_t NotFound = std::string_view::npos;

// NUL counts as blank, so zero padding before, between or after documents is skipped like
// whitespace.
bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

bool IsNameStartByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Every byte of 0x80 or above counts as a name byte, so a UTF-8 name in any script passes
    // without being decoded.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameByte(char c) {
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::size_t SkipBlanks(std::string_view bytes, std::size_t pos) {
    while (pos < bytes.size() && IsBlankByte(bytes[pos]))
        ++pos;
    return pos;
}

// True when the bytes from pos are a beginning of word that is cut short by the end of data.
bool IsCutShort(std::string_view bytes, std::size_t pos, std::string_view word) {
    // Example: data ending in "<!-" checked against "<!--" leaves a rest of 3 bytes, fewer than 4,
    // and "<!--" starts with "<!-", so the answer is true and the caller waits for more bytes
    // instead of judging the markup.
    const std::string_view rest = bytes.substr(pos);
    return rest.size() < word.size() && word.starts_with(rest);
}

bool StartsAt(std::string_view bytes, std::size_t pos, std::string_view word) {
    return bytes.substr(pos).starts_with(word);
}

bool IsXmlDeclarationAt(std::string_view bytes, std::size_t pos) {
    if (!StartsText("<?xml", bytes.substr(pos)))
        return false;
    // The byte after "<?xml" must be blank or absent. So "<?xml-stylesheet" is an ordinary
    // processing instruction, while "<?xml " is a declaration, which in the trailer begins the
    // next document.
    return pos + 5 == bytes.size() || IsBlankByte(bytes[pos + 5]);
}

// Position just after terminator, searched from pos; NotFound while it has not arrived.
std::size_t After(std::string_view bytes, std::size_t pos, std::string_view terminator) {
    const std::size_t found = bytes.find(terminator, pos);
    // Example: After("ab?>c", 0, "?>") finds "?>" at 2 and returns 4, the index of 'c'.
    return found == NotFound ? NotFound : found + terminator.size();
}

// Length stays 0 because nothing is cut off while the root is still open.
constexpr TXmlScan Incomplete{TXmlScanState::Incomplete, 0};

TXmlScan Malformed(std::string_view bytes) {
    // The whole buffer becomes one message, so the error is reported when the parser refuses it.
    return {TXmlScanState::Malformed, bytes.size()};
}

}  // namespace

TXmlScan TXmlDocumentScanner::Scan(std::string_view bytes) {
    // Bytes shorter than those scanned cannot continue them.
    if (bytes.size() < FPos)
        Reset();
    FBytes = bytes;
    const std::size_t resumedAt = FPos;
    // Once the root's '<' has been reached, FInRoot skips the prolog on later calls, because FPos
    // then lies inside the root.
    TStep step = FInRoot ? TStep::Done : SkipProlog();
    if (step == TStep::Done) {
        FInRoot = true;
        step = SkipRootElement();
    }
    TXmlScan result = Incomplete;
    if (step == TStep::Done)
        result = ScanTrailer();
    else if (step == TStep::Bad)
        result = Malformed(FBytes);
    // A call that stops Incomplete counts every byte it was given, and the bytes that FinishAt
    // backs over are counted again on the next call. A finished call counts only up to the end of
    // the document. Example: resuming at 100 with 150 bytes gives 50 while incomplete, and a
    // document that ends at 120 gives 20.
    FExamined += (result.State == TXmlScanState::Incomplete ? FBytes.size() : FPos) - resumedAt;
    // No view of the caller's buffer is kept past the call; the next call supplies the bytes
    // again.
    FBytes = {};
    if (result.State != TXmlScanState::Incomplete)
        Reset();
    return result;
}

void TXmlDocumentScanner::Reset() {
    // Assigning a default scanner clears every field, so FExamined is saved and put back to keep
    // counting since construction.
    const std::size_t examined = FExamined;
    *this = {};
    FExamined = examined;
}

// Moves FPos past what may precede the root element; Done with FPos at its '<'.
TXmlDocumentScanner::TStep TXmlDocumentScanner::SkipProlog() {
    for (;;) {
        // A call that resumes inside a comment, an instruction or a DOCTYPE finds FWithin set and
        // goes straight to FinishMarkup.
        if (FWithin == TWithin::Nothing) {
            FPos = SkipBlanks(FBytes, FPos);
            if (FPos == FBytes.size())
                return TStep::NeedMore;
            if (FBytes[FPos] != '<')
                return TStep::Bad;
            // The byte after '<' is needed to tell a declaration, a comment or a DOCTYPE from the
            // root tag.
            if (FPos + 1 == FBytes.size())
                return TStep::NeedMore;
            const char next = FBytes[FPos + 1];
            if (next == '?') {
                Begin(TWithin::Instruction, 2);
            } else if (StartsAt(FBytes, FPos, "<!--")) {
                Begin(TWithin::Comment, 4);
            } else if (StartsAt(FBytes, FPos, "<!DOCTYPE")) {
                Begin(TWithin::Doctype, 9);
            } else if (IsCutShort(FBytes, FPos, "<!--") || IsCutShort(FBytes, FPos, "<!DOCTYPE")) {
                return TStep::NeedMore;
            } else if (IsNameStartByte(next)) {
                // FPos is left on the root's '<' with FWithin still Nothing, so BeginRootMarkup
                // starts the root's start tag.
                return TStep::Done;
            } else {
                return TStep::Bad;
            }
        }
        const TStep step = FinishMarkup();
        if (step != TStep::Done)
            return step;
    }
}

// From the root's '<' to just after the tag that closes it.
TXmlDocumentScanner::TStep TXmlDocumentScanner::SkipRootElement() {
    for (;;) {
        // The Text state is saved, so a resumed call searches for the next '<' only from FPos.
        if (FWithin == TWithin::Text) {
            FPos = FBytes.find('<', FPos);
            if (FPos == NotFound) {
                FPos = FBytes.size();
                return TStep::NeedMore;
            }
            FWithin = TWithin::Nothing;
        }
        if (FWithin == TWithin::Nothing) {
            const TStep begun = BeginRootMarkup();
            if (begun != TStep::Done)
                return begun;
        }
        const TStep step = FinishMarkup();
        if (step != TStep::Done)
            return step;
        // FOpen is checked only after a piece of markup has finished, so the root's own start tag
        // is checked too. "<a/>" pushes nothing and ends the root at once, and "<a>" pushes "a"
        // and waits for "</a>".
        if (FOpen.empty())
            return TStep::Done;
        FWithin = TWithin::Text;
    }
}

// One piece of markup inside the root element, FPos at its '<'.
TXmlDocumentScanner::TStep TXmlDocumentScanner::BeginRootMarkup() {
    if (FPos + 1 == FBytes.size())
        return TStep::NeedMore;
    const char next = FBytes[FPos + 1];
    if (next == '/') {
        Begin(TWithin::EndTag, 2);
    } else if (next == '?') {
        Begin(TWithin::Instruction, 2);
    } else if (StartsAt(FBytes, FPos, "<!--")) {
        Begin(TWithin::Comment, 4);
    } else if (StartsAt(FBytes, FPos, "<![CDATA[")) {
        Begin(TWithin::CData, 9);
    } else if (IsCutShort(FBytes, FPos, "<!--") || IsCutShort(FBytes, FPos, "<![CDATA[")) {
        return TStep::NeedMore;
    } else if (IsNameStartByte(next)) {
        Begin(TWithin::StartTag, 1);
    } else {
        return TStep::Bad;
    }
    return TStep::Done;
}

void TXmlDocumentScanner::Begin(TWithin markup, std::size_t openerLength) {
    // Quote, DOCTYPE depth and name end are cleared so that nothing from the previous markup
    // carries over. FNameEnd 0 can never be a real name end, since a name begins after a '<'.
    FWithin = markup;
    FMarkupStart = FPos;
    FPos += openerLength;
    FQuote = 0;
    FDoctypeDepth = 0;
    FNameEnd = 0;
}

// Moves FPos just after the markup under way; Done with FWithin back at Nothing.
TXmlDocumentScanner::TStep TXmlDocumentScanner::FinishMarkup() {
    // Nothing and Text carry no markup to finish, so they stay Bad.
    TStep step = TStep::Bad;
    switch (FWithin) {
        case TWithin::Instruction:
            step = FinishAt("?>");
            break;
        case TWithin::Comment:
            step = FinishAt("-->");
            break;
        case TWithin::CData:
            step = FinishAt("]]>");
            break;
        case TWithin::Doctype:
            step = FinishDoctype();
            break;
        case TWithin::StartTag:
            step = FinishStartTag();
            break;
        case TWithin::EndTag:
            step = FinishEndTag();
            break;
        case TWithin::Nothing:
        case TWithin::Text:
            break;
    }
    if (step == TStep::Done)
        FWithin = TWithin::Nothing;
    return step;
}

TXmlDocumentScanner::TStep TXmlDocumentScanner::FinishAt(std::string_view terminator) {
    const std::size_t end = After(FBytes, FPos, terminator);
    if (end != NotFound) {
        FPos = end;
        return TStep::Done;
    }
    // A terminator that the end of the data cut short begins in its last bytes.
    const std::size_t cutShortFrom = FBytes.size() - std::min(FBytes.size(), terminator.size() - 1);
    // Example: "-->" with data ending in "--" gives cutShortFrom = size - 2, so the next call
    // searches again from those two bytes and finds the terminator once the '>' arrives. The max
    // keeps FPos from moving back before the start of the search, such as into the opener.
    FPos = std::max(FPos, cutShortFrom);
    return TStep::NeedMore;
}

// A document type declaration, with its internal subset.
TXmlDocumentScanner::TStep TXmlDocumentScanner::FinishDoctype() {
    char c = 0;
    // Brackets are counted only outside quotes, so a '>' inside the internal subset does not end
    // the declaration. In <!DOCTYPE a [<!ENTITY b "x">]>, the '>' after "x" is at depth 1, and
    // only the last one, at depth 0, ends it.
    while (NextUnquotedByte(c)) {
        if (c == '[')
            ++FDoctypeDepth;
        else if (c == ']')
            --FDoctypeDepth;
        else if (c == '>' && FDoctypeDepth <= 0)
            return TStep::Done;
    }
    return TStep::NeedMore;
}

// Up to the '>' that closes the tag, skipping quoted attribute values; a '<' inside is bad.
TXmlDocumentScanner::TStep TXmlDocumentScanner::FinishStartTag() {
    // The name is measured once. If the data ends inside it, FNameEnd stays 0 and the next call
    // carries on from FPos.
    if (FNameEnd == 0) {
        while (FPos < FBytes.size() && IsNameByte(FBytes[FPos]))
            ++FPos;
        if (FPos == FBytes.size())
            return TStep::NeedMore;
        FNameEnd = FPos;
    }
    char c = 0;
    while (NextUnquotedByte(c)) {
        if (c == '>') {
            // Example: in "<a/>", FMarkupStart is 0, FNameEnd is 2 and FPos is 4 after the '>';
            // byte 2 is '/', so the element is empty and nothing is pushed. In "<a>", FPos - 2 = 1
            // < 2, so "a" is pushed as open.
            const bool isEmpty = FPos - 2 >= FNameEnd && FBytes[FPos - 2] == '/';
            if (!isEmpty)
                FOpen.push_back({FMarkupStart + 1, FNameEnd - FMarkupStart - 1});
            return TStep::Done;
        }
        if (c == '<')
            return TStep::Bad;
    }
    return TStep::NeedMore;
}

TXmlDocumentScanner::TStep TXmlDocumentScanner::FinishEndTag() {
    // The whole end tag must have arrived before its name is compared. While it has not, FPos
    // jumps to the end so the next call searches only the new bytes.
    const std::size_t end = FBytes.find('>', FPos);
    if (end == NotFound) {
        FPos = FBytes.size();
        return TStep::NeedMore;
    }
    std::string_view name = FBytes.substr(FMarkupStart + 2, end - FMarkupStart - 2);
    while (!name.empty() && IsBlankByte(name.back()))
        name.remove_suffix(1);
    // "</a >" matches an open "a" once the trailing blanks are trimmed. A wrong name, or an end
    // tag with nothing open, can never be well formed, so it is Bad and the scan becomes
    // Malformed.
    if (FOpen.empty() || FBytes.substr(FOpen.back().Offset, FOpen.back().Length) != name)
        return TStep::Bad;
    FOpen.pop_back();
    FPos = end + 1;
    return TStep::Done;
}

// The next byte outside quoted values, FPos moved past it; false while it has not arrived.
bool TXmlDocumentScanner::NextUnquotedByte(char& c) {
    for (;;) {
        // A quote left open by the last call is kept in FQuote, so the search for its closing
        // quote resumes across reads.
        if (FQuote != 0) {
            const std::size_t quoteEnd = FBytes.find(FQuote, FPos);
            if (quoteEnd == NotFound) {
                FPos = FBytes.size();
                return false;
            }
            FPos = quoteEnd + 1;
            FQuote = 0;
        }
        if (FPos == FBytes.size())
            return false;
        c = FBytes[FPos++];
        if (c != '"' && c != '\'')
            return true;
        FQuote = c;
    }
}

// After the root: blanks, NUL bytes, comments and processing instructions belong to this
// document; a declaration or a tag opens the next one. Looked at once, when the root has closed.
TXmlScan TXmlDocumentScanner::ScanTrailer() {
    for (;;) {
        // Each comment or processing instruction here is consumed whole. Anything else that begins
        // with '<' (a declaration, a start tag, a DOCTYPE, or a comment not yet closed) ends the
        // document at FPos and stays for the next scan.
        FPos = SkipBlanks(FBytes, FPos);
        if (FPos == FBytes.size())
            return {TXmlScanState::Complete, FPos};
        if (FBytes[FPos] != '<')
            return Malformed(FBytes);
        std::size_t end = NotFound;
        if (StartsAt(FBytes, FPos, "<!--")) {
            end = After(FBytes, FPos + 4, "-->");
        } else if (StartsAt(FBytes, FPos, "<?") && !IsXmlDeclarationAt(FBytes, FPos)) {
            end = After(FBytes, FPos + 2, "?>");
        } else if (StartsAt(FBytes, FPos, "</")) {
            // A stray end tag after the root can never belong to any document.
            return Malformed(FBytes);
        }
        if (end == NotFound)
            return {TXmlScanState::Complete, FPos};
        FPos = end;
    }
}

TXmlScan ScanXmlDocument(std::string_view bytes) {
    // A fresh scanner examines the bytes from the start on every call.
    return TXmlDocumentScanner().Scan(bytes);
}

bool IsBlankXmlData(std::string_view bytes) {
    // Empty bytes count as blank.
    return SkipBlanks(bytes, 0) == bytes.size();
}
