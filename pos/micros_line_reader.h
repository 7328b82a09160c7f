#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The lines of one MICROS connection, cut from the bytes as they arrive. A line ends at a line
// feed; a carriage return before it is not part of the line; its bytes are read in the "ANSI"
// code page. Bytes after the last line feed wait for the rest of their line, at most
// MaxLineLength of them: a longer line is discarded up to its line feed.
class TMicrosLineReader {
  public:
    static constexpr std::size_t MaxLineLength = 1024 * 1024;

    struct TLine {
        // The line as UTF-8; empty for a discarded line.
        std::string Text;
        // The line was longer than MaxLineLength and was discarded.
        bool TooLong = false;
    };

    // Takes the bytes that arrived; the lines they complete are handed out by Next.
    void Append(std::string_view bytes);
    // The next complete line in arrival order, or none until more bytes come.
    std::optional<TLine> Next();
    // The bytes after the last line feed that belong to no complete line yet, as UTF-8; empty
    // while a line that is too long is being discarded.
    std::string Unfinished() const;

  private:
    std::string FBuffer;
    // Where the next line starts in FBuffer, and how far it was searched for a line feed.
    std::size_t FStart = 0;
    std::size_t FSearched = 0;
    // The current line grew beyond the limit: its bytes are dropped up to its line feed.
    bool FDiscarding = false;
};

// The content of a data block: a line whose first character is STX (2) and whose second-to-
// last character is ETX (3) holds the text between the two; the one character after ETX is not
// part of it. None for any other line.
std::optional<std::string> MicrosDataBlockContent(std::string_view line);
