/*
 * Turns the raw bytes of a receipt-printer job into readable UTF-8 text. ReadableTicketText runs
 * one TReader, which walks the job once with a cursor. Plain bytes collect as pending text,
 * decoded from CP437 when a command, control byte or line end is reached. CR, LF and CR LF each
 * become one newline, and other control bytes show as hex in «». ESC and GS commands show in «»
 * with their argument bytes as decimal numbers; picture data is skipped and bar-code data is shown
 * as text.
 */
#include "ticket_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "code_page.h"

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char CR = '\r';
constexpr char LF = '\n';

// How many argument bytes follow a command with a fixed number of them; -1 for a command that
// this reader does not know, shown without arguments.
int FixedArgumentCount(char prefix, char command) {
    if (prefix == ESC) {
        switch (command) {
            case '@':
            case 'i':
            case 'm':
                return 0;
            case '!':
            case '-':
            case '3':
            case 'E':
            case 'G':
            case 'J':
            case 'M':
            case 'R':
            case 'a':
            case 'd':
            case 't':
                return 1;
            case 'p':
                return 3;
            default:
                return -1;
        }
    }
    switch (command) {
        case '!':
        case 'H':
        case 'V':
        case 'e':
        case 'h':
        case 'w':
            return 1;
        default:
            return -1;
    }
}

class TReader {
  public:
    explicit TReader(std::string_view job) : FJob(job) {}

    std::string Read() {
        while (FAt < FJob.size()) {
            // The cursor moves past the byte before dispatch, so each handler starts at the byte
            // after the prefix or line end.
            const char c = FJob[FAt++];
            if (c == ESC || c == GS)
                Command(c);
            else if (c == CR || c == LF)
                LineEnd(c);
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                Show(Hex(c));
            else
                FPendingText += c;
        }
        // Text after the last command or line end is only decoded here.
        FlushText();
        return FOut;
    }

  private:
    // A CR directly followed by LF counts as a single line end: "a\r\nb\rc" gives "a\nb\nc".
    void LineEnd(char c) {
        if (c == CR && FAt < FJob.size() && FJob[FAt] == LF)
            ++FAt;
        FlushText();
        FOut += '\n';
    }

    void Command(char prefix) {
        std::string shown = prefix == ESC ? "ESC" : "GS";
        // A prefix that is the job's last byte is shown alone, as «ESC».
        if (FAt >= FJob.size()) {
            Show(shown);
            return;
        }
        const char command = FJob[FAt++];
        shown += ' ';
        // The command byte is shown as a character only if it is printable, so GS 0x01 shows as
        // «GS 0x01».
        shown += Printable(command) ? std::string(1, command) : Hex(command);
        if (prefix == ESC && command == '*') {
            BitImage(shown);
            return;
        }
        if (prefix == GS && command == 'k') {
            BarCode(shown);
            return;
        }
        const int count = FixedArgumentCount(prefix, command);
        // Arguments cut off by the job's end are shown as far as they go, so a final "ESC E" shows
        // as «ESC E».
        for (int i = 0; i < count && FAt < FJob.size(); ++i)
            shown += " " + std::to_string(Byte(FJob[FAt++]));
        Show(shown);
    }

    // ESC * m nL nH and the picture's columns, 3 bytes each in the 24-dot modes.
    void BitImage(std::string shown) {
        // If mode, nL and nH are not all present, only the prefix and command are shown, and the
        // remaining bytes are read as ordinary text.
        if (FAt + 3 > FJob.size()) {
            Show(shown);
            return;
        }
        const int mode = Byte(FJob[FAt]);
        // The column count is nL + 256 × nH. Mode 32 and above uses 3 bytes per column, so mode 33
        // with nL 2 and nH 0 skips 6 bytes.
        const std::size_t columns = Byte(FJob[FAt + 1]) + 256u * Byte(FJob[FAt + 2]);
        for (int i = 0; i < 3; ++i)
            shown += " " + std::to_string(Byte(FJob[FAt++]));
        const std::size_t data = columns * (mode >= 32 ? 3 : 1);
        // Clamping keeps a truncated picture from moving the cursor past the end of the job.
        FAt = std::min(FJob.size(), FAt + data);
        Show(shown + " …");
    }

    // GS k m and its data: a length byte first for m of 65 and above, else up to a NUL.
    void BarCode(std::string shown) {
        if (FAt >= FJob.size()) {
            Show(shown);
            return;
        }
        const int system = Byte(FJob[FAt++]);
        shown += " " + std::to_string(system);
        std::size_t length = 0;
        // A system of 65 or above gives its length in a byte; a lower system runs until a NUL or
        // the end of the job.
        if (system >= 65) {
            length = FAt < FJob.size() ? Byte(FJob[FAt++]) : 0;
            shown += " " + std::to_string(length);
        } else {
            while (FAt + length < FJob.size() && FJob[FAt + length] != '\0')
                ++length;
        }
        // A length byte larger than the bytes left is cut down to what remains.
        length = std::min(length, FJob.size() - FAt);
        shown += " " + ConvertToUtf8(FJob.substr(FAt, length), "CP437");
        FAt += length;
        // Only the NUL-terminated form consumes its terminator. After a length-prefixed code, a
        // following zero is read as a control byte.
        if (system < 65 && FAt < FJob.size())
            ++FAt;
        Show(shown);
    }

    // Pending text is flushed first, so text and commands keep their order in the output.
    void Show(const std::string& command) {
        FlushText();
        FOut += "«" + command + "»";
    }

    void FlushText() {
        FOut += ConvertToUtf8(FPendingText, "CP437");
        FPendingText.clear();
    }

    static int Byte(char c) { return static_cast<unsigned char>(c); }
    // Space is excluded, so a command byte of 0x20 shows as hex rather than as an invisible blank.
    static bool Printable(char c) { return Byte(c) > 0x20 && Byte(c) < 0x7F; }
    static std::string Hex(char c) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", Byte(c));
        return text;
    }

    // Only a view is held, so the job's bytes must outlive the reader. ReadableTicketText uses the
    // reader within a single expression.
    std::string_view FJob;
    std::size_t FAt = 0;
    std::string FPendingText;
    std::string FOut;
};

}  // namespace

std::string ReadableTicketText(std::string_view job) {
    return TReader(job).Read();
}
