#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text without the control characters and blanks (bytes up to 0x20) at either end.
std::string_view Trim(std::string_view text);

// Whether the text holds a C0 control byte, DEL or a UTF-8 C1 control (U+0080 to U+009F).
bool HoldsControlCharacter(std::string_view text);

// The text as it may stand in a log line: each C0 control byte, DEL and each UTF-8 C1 control
// (U+0080 to U+009F) becomes "?", every other byte stays. A peer's text passes through it before
// it is logged, so it can neither break a line nor forge one.
std::string PrintableName(std::string_view text);

// The first maxCharacters characters (code points) of a UTF-8 text, never cutting one in two.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxCharacters);

// The integer value of the whole text when it lies within low..high, else defaultValue.
std::int32_t StrToIntInRange(std::string_view text, std::int32_t low, std::int32_t high,
                             std::int32_t defaultValue);

// "r,g,b" to the colour value r + g * 256 + b * 65536. Each component is an integer of its own
// (leading blanks allowed, trailing ones not) of which only the low 8 bits count, so "-1,0,0"
// is 255. A missing comma or a component that is not an integer gives 0 (black); everything
// after the second comma is the blue component.
std::int32_t StrToColorRGB(std::string_view text);

// The pieces between the delimiters, in order. The piece after the last delimiter is always
// there: an empty text gives one empty piece, a trailing delimiter an empty last piece.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

// The pieces joined with the delimiter between them, none after the last.
std::string JoinStrings(const std::vector<std::string>& pieces, std::string_view delimiter);

// The value of the first "name=value" line whose name (the text before its first "=") equals
// name without regard to ASCII case; the empty text when no line has it. Settings sections
// (ReadSectionValues) and web request parameters come as such lines.
std::string ValueOfLines(const std::vector<std::string>& lines, std::string_view name);

// Appends the fields of text to list and returns how many there are; nothing for an empty text.
// A field ends at one of the separators, CR or LF; blanks of whiteSpace, CR and LF before a
// field are skipped. A double or single quote starts quoting, in which separators belong to
// the field; the same quote ends it, the other quote takes its place as the one that ends it.
// Quotes stay in the field; empty fields are kept. Only ASCII characters separate or count
// as white space, so a multi-byte UTF-8 character is never split.
int ExtractStringsKeepEmpty(std::string_view separators, std::string_view whiteSpace,
                            std::string_view text, std::vector<std::string>& list);

// The path with "/" added when it ends in neither "/" nor "\"; empty when it is blank.
std::string IncludeTrailingDelimiterIfNotBlank(std::string_view path);

// The decimal separator of the locale that the system's environment names, read once; "." when
// it names none that is installed.
char SystemDecimalSeparator();

// All bytes of a memory buffer as a byte string, unchanged.
std::string MemoryStreamToAnsiString(std::span<const std::byte> stream);
