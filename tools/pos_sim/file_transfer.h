#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A NewPOS 6 register pushing a file to the display: one connection carrying a header of
// FileHeaderSize bytes, then the file's bytes up to the end of the connection. The display
// answers nothing; it closes the connection right after the header when it has the file already
// or refuses the header.

constexpr std::size_t FileHeaderSize = 500;

// "alias|name|size " padded with blanks to FileHeaderSize bytes. The texts go out as given (the
// name already in the display's code page; the size may be any text). Throws
// std::invalid_argument when they do not fit.
std::string BuildFileHeader(std::string_view alias, std::string_view name, std::string_view size);

struct TFileTransferPlan {
    // BuildFileHeader's bytes (or any others).
    std::string Header;
    std::string Content;
    // Offsets into header and content taken as one stream where writes are cut; the end of the
    // header always is one.
    std::vector<std::size_t> Splits;
    // Pause before each write after the first, so that the display reads them one by one.
    std::chrono::milliseconds Delay{0};
    // Ends the connection after this many bytes of the content.
    std::optional<std::size_t> Cut;
    // How long to wait after the header for the display to close the connection; 0 waits not.
    std::chrono::milliseconds HeaderWait{0};
    // How long to wait, after the sending side has ended, for the display's close.
    std::chrono::milliseconds CloseWait{5000};
};

struct TFileTransferResult {
    // The display closed the connection before the sending side ended (right after the
    // header): seen during HeaderWait or when a later write failed.
    bool ClosedEarly = false;
    // The display closed the connection, early or after the end.
    bool Closed = false;
    std::size_t ContentSent = 0;
};

// Connects and sends the header, then the content. Throws std::system_error when the connection
// or a write fails other than by the display's close.
TFileTransferResult SendFileTransfer(const std::string& host, std::uint16_t port,
                                     const TFileTransferPlan& plan);
