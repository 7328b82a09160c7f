#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-8, the text of our code, and the 8-bit code pages of files and
// peers. The encoding is an iconv name ("windows-1252", "CP437", "ISO-8859-2"); a bare number
// names the Windows code page of that number. Characters that the target cannot hold, and
// bytes that the source does not define, become "?".
std::string ConvertToUtf8(std::string_view bytes, std::string_view encoding);
std::string ConvertFromUtf8(std::string_view utf8, std::string_view encoding);

bool IsValidUtf8(std::string_view text);
// The text read as UTF-8, each byte that does not belong to a valid sequence replaced by
// U+FFFD, as a lenient UTF-8 decoder does.
std::string ReplaceInvalidUtf8(std::string_view bytes);
// ReplaceInvalidUtf8 for bytes that the caller is done with: valid UTF-8 is taken over instead
// of copied. A copy of a message near a listener's size limit takes megabytes of fresh pages.
std::string AdoptAsUtf8(std::string&& bytes);

// UTF-16 for interfaces that take it; a byte that starts no well-formed sequence becomes "?".
std::u16string Utf8ToUtf16(std::string_view utf8);

// How a text file's bytes were written, as its byte-order mark or its content tells.
enum class TTextEncoding { Utf8, Utf8WithBom, Utf16LE, Utf16BE, Ansi };

struct TDecodedText {
    std::string Text;
    TTextEncoding Encoding;
};

// A text file's bytes as UTF-8: a byte-order mark decides UTF-8 or UTF-16; without one the
// bytes are UTF-8 when they are valid UTF-8, else text in ansiEncoding.
TDecodedText DecodeTextFile(std::string_view bytes, std::string_view ansiEncoding);

// The program-wide "ANSI" code page: windows-1252 until start-up sets another.
std::string AnsiEncoding();
void SetAnsiEncoding(std::string encoding);
std::string AnsiToUtf8(std::string_view bytes);
// AnsiToUtf8 for bytes that the caller is done with: when the text is the bytes themselves
// (any bytes when the code page is UTF-8, ASCII in windows-1252) they are taken over instead of
// copied.
std::string AdoptAnsiAsUtf8(std::string&& bytes);
std::string Utf8ToAnsi(std::string_view utf8);
// The "ANSI" encoding's name as a charset that browsers know: a bare code-page number N as
// "windows-N", any other name as it is.
std::string AnsiCharsetName();
