#include "xml_root_scanner.h"

#include <string_view>
#include <vector>

#include "text_case.h"

namespace {

constexpr std::size_t NotFound = std::string_view::npos;

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

bool IsNameStartByte(char c) {
    const auto u = static_cast<unsigned char>(c);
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
    const std::string_view rest = bytes.substr(pos);
    return rest.size() < word.size() && word.starts_with(rest);
}

bool StartsAt(std::string_view bytes, std::size_t pos, std::string_view word) {
    return bytes.substr(pos).starts_with(word);
}

// Position just after terminator, searched from pos; NotFound while it has not arrived.
std::size_t After(std::string_view bytes, std::size_t pos, std::string_view terminator) {
    const std::size_t found = bytes.find(terminator, pos);
    return found == NotFound ? NotFound : found + terminator.size();
}

// Position just after the '>' that closes a tag whose inside starts at pos, skipping quoted
// attribute values; NotFound while it has not arrived. Sets malformed on a '<' inside.
std::size_t AfterTag(std::string_view bytes, std::size_t pos, bool& malformed) {
    for (std::size_t i = pos; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"' || c == '\'') {
            const std::size_t quoteEnd = bytes.find(c, i + 1);
            if (quoteEnd == NotFound)
                return NotFound;
            i = quoteEnd;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            malformed = true;
            return NotFound;
        }
    }
    return NotFound;
}

// Position just after a document type declaration starting at pos ("<!DOCTYPE"), with its
// internal subset; NotFound while it has not arrived.
std::size_t AfterDoctype(std::string_view bytes, std::size_t pos) {
    int depth = 0;
    for (std::size_t i = pos; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"' || c == '\'') {
            const std::size_t quoteEnd = bytes.find(c, i + 1);
            if (quoteEnd == NotFound)
                return NotFound;
            i = quoteEnd;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return NotFound;
}

bool IsXmlDeclarationAt(std::string_view bytes, std::size_t pos) {
    if (!StartsText("<?xml", bytes.substr(pos)))
        return false;
    return pos + 5 == bytes.size() || IsBlankByte(bytes[pos + 5]);
}

constexpr TXmlScan Incomplete{TXmlScanState::Incomplete, 0};

TXmlScan Malformed(std::string_view bytes) {
    return {TXmlScanState::Malformed, bytes.size()};
}

class TRootScanner {
  public:
    explicit TRootScanner(std::string_view bytes) : FBytes(bytes) {}

    TXmlScan Scan() {
        const TStep prolog = SkipProlog();
        if (prolog != TStep::Done)
            return Result(prolog);
        const TStep root = SkipRootElement();
        if (root != TStep::Done)
            return Result(root);
        return ScanTrailer();
    }

  private:
    enum class TStep { Done, NeedMore, Bad };

    TXmlScan Result(TStep step) const {
        return step == TStep::Bad ? Malformed(FBytes) : Incomplete;
    }

    // Moves FPos past what may precede the root element; Done with FPos at its '<'.
    TStep SkipProlog() {
        for (;;) {
            FPos = SkipBlanks(FBytes, FPos);
            if (FPos == FBytes.size())
                return TStep::NeedMore;
            if (FBytes[FPos] != '<')
                return TStep::Bad;
            if (FPos + 1 == FBytes.size())
                return TStep::NeedMore;
            const char next = FBytes[FPos + 1];
            std::size_t end = NotFound;
            if (next == '?') {
                end = After(FBytes, FPos + 2, "?>");
            } else if (StartsAt(FBytes, FPos, "<!--")) {
                end = After(FBytes, FPos + 4, "-->");
            } else if (StartsAt(FBytes, FPos, "<!DOCTYPE")) {
                end = AfterDoctype(FBytes, FPos + 9);
            } else if (IsCutShort(FBytes, FPos, "<!--") || IsCutShort(FBytes, FPos, "<!DOCTYPE")) {
                return TStep::NeedMore;
            } else if (IsNameStartByte(next)) {
                return TStep::Done;
            } else {
                return TStep::Bad;
            }
            if (end == NotFound)
                return TStep::NeedMore;
            FPos = end;
        }
    }

    // From the root's '<' to just after the tag that closes it.
    TStep SkipRootElement() {
        std::vector<std::string_view> open;
        for (;;) {
            const TStep step = SkipMarkup(open);
            if (step != TStep::Done)
                return step;
            if (open.empty())
                return TStep::Done;
            FPos = FBytes.find('<', FPos);
            if (FPos == NotFound)
                return TStep::NeedMore;
        }
    }

    // One piece of markup inside the root element, FPos at its '<'.
    TStep SkipMarkup(std::vector<std::string_view>& open) {
        if (FPos + 1 == FBytes.size())
            return TStep::NeedMore;
        const char next = FBytes[FPos + 1];
        std::size_t end = NotFound;
        if (next == '/') {
            end = FBytes.find('>', FPos + 2);
            if (end == NotFound)
                return TStep::NeedMore;
            std::string_view name = FBytes.substr(FPos + 2, end - FPos - 2);
            while (!name.empty() && IsBlankByte(name.back()))
                name.remove_suffix(1);
            if (open.empty() || open.back() != name)
                return TStep::Bad;
            open.pop_back();
            FPos = end + 1;
            return TStep::Done;
        }
        if (next == '?') {
            end = After(FBytes, FPos + 2, "?>");
        } else if (StartsAt(FBytes, FPos, "<!--")) {
            end = After(FBytes, FPos + 4, "-->");
        } else if (StartsAt(FBytes, FPos, "<![CDATA[")) {
            end = After(FBytes, FPos + 9, "]]>");
        } else if (IsCutShort(FBytes, FPos, "<!--") || IsCutShort(FBytes, FPos, "<![CDATA[")) {
            return TStep::NeedMore;
        } else if (IsNameStartByte(next)) {
            return SkipStartTag(open);
        } else {
            return TStep::Bad;
        }
        if (end == NotFound)
            return TStep::NeedMore;
        FPos = end;
        return TStep::Done;
    }

    TStep SkipStartTag(std::vector<std::string_view>& open) {
        std::size_t nameEnd = FPos + 1;
        while (nameEnd < FBytes.size() && IsNameByte(FBytes[nameEnd]))
            ++nameEnd;
        bool malformed = false;
        const std::size_t end = AfterTag(FBytes, nameEnd, malformed);
        if (malformed)
            return TStep::Bad;
        if (end == NotFound)
            return TStep::NeedMore;
        const bool isEmpty = end - 2 >= nameEnd && FBytes[end - 2] == '/';
        if (!isEmpty)
            open.push_back(FBytes.substr(FPos + 1, nameEnd - FPos - 1));
        FPos = end;
        return TStep::Done;
    }

    // After the root: blanks, NUL bytes, comments and processing instructions belong to this
    // document; a declaration or a tag opens the next one.
    TXmlScan ScanTrailer() {
        for (;;) {
            const std::size_t pos = SkipBlanks(FBytes, FPos);
            if (pos == FBytes.size())
                return {TXmlScanState::Complete, pos};
            if (FBytes[pos] != '<')
                return Malformed(FBytes);
            std::size_t end = NotFound;
            if (StartsAt(FBytes, pos, "<!--")) {
                end = After(FBytes, pos + 4, "-->");
            } else if (StartsAt(FBytes, pos, "<?") && !IsXmlDeclarationAt(FBytes, pos)) {
                end = After(FBytes, pos + 2, "?>");
            } else if (StartsAt(FBytes, pos, "</")) {
                return Malformed(FBytes);
            }
            if (end == NotFound)
                return {TXmlScanState::Complete, pos};
            FPos = end;
        }
    }

    std::string_view FBytes;
    std::size_t FPos = 0;
};

}  // namespace

TXmlScan ScanXmlDocument(std::string_view bytes) {
    return TRootScanner(bytes).Scan();
}

bool IsBlankXmlData(std::string_view bytes) {
    return SkipBlanks(bytes, 0) == bytes.size();
}
