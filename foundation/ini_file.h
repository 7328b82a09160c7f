#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ini files as the program has always read them.
//
// Text: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides the encoding; without one the
// file is UTF-8 when it is valid UTF-8, else text in the "ANSI" code page. Lines end in CR LF,
// LF or CR. Each line is taken without its leading and trailing blanks and control characters:
// - an empty line, or one starting with ";", is skipped;
// - "[name]" starts a section; every blank inside the line becomes "_" first, so "[CAR PRESENCE]"
//   is the section CAR_PRESENCE;
// - "key=value" (split at the first "=", key and value each trimmed) is a value of the section;
// - any other line stays in the section's lines (ReadSectionValues lists it) but names no key;
// lines before the first section are skipped.
// Section and key names compare without regard to ASCII case. Reads find the first appearance of
// a section and, in it, the first line of a key; later appearances are kept but never read.
class TIniFile {
  public:
    using TShownValue = std::function<std::string(std::string_view key, const std::string& value)>;

    TIniFile() = default;

    static TIniFile Parse(std::string_view utf8Text);
    // The file's content; empty when the file does not exist. Throws std::system_error when it
    // exists but cannot be read.
    static TIniFile Load(std::string_view fileName);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // StrToIntDef of the value: decimal or "$"/"0x" hexadecimal, within 32 bits.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // True for "true" in any case or a non-zero integer, false for "false" or 0; anything else,
    // and a missing key, gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // The section's "key=value" lines (and its lines without "="), in file order.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;
    std::vector<std::string> ReadSections() const;
    bool SectionExists(std::string_view section) const;

    // Sets the value in this in-memory copy: the key where it is, else a new last key of the
    // section, else a new last section.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The content as ini text with CR LF line ends; shownValue, when given, decides what is
    // written for each value.
    std::string Text(const TShownValue& shownValue = {}) const;

  private:
    struct TLine {
        std::string Key;  // the whole line when it has no "="
        std::string Value;
        bool HasValue = false;
    };
    struct TSection {
        std::string Name;
        std::vector<TLine> Lines;
    };

    TSection& AddSection(std::string_view section);

    std::vector<TSection> FSections;
};

// The value of [GENERAL] CodePage, read before the program's code page is known: text without a
// byte-order mark that is not UTF-8 is taken as windows-1252 here, which keeps every ASCII line
// as it is. Empty when the file or the key is missing, or the file cannot be read.
std::string ReadIniCodePage(std::string_view fileName);

// Writes one value into the ini file on disk, keeping the rest of the file as it is: its
// comments, blank lines, key spelling, line ends and encoding. The value goes to the first line
// of the key in the section that reads it (whatever blanks the section line holds: a section line
// "[CAR PRESENCE]" takes the values of CAR_PRESENCE), else after the section's last line, else
// into a new section at the end of the file. A missing file is created. The file is replaced
// atomically and writers of the program take turns. Throws std::system_error when the file cannot
// be read or written, std::invalid_argument for names or values that the file could not read back
// (a line break anywhere; a blank in the section; in the key a "=", a leading ";" or "[", or
// outer blanks).
void WriteIniValue(std::string_view fileName, std::string_view section, std::string_view key,
                   std::string_view value);

// Writes the whole in-memory copy to a file, replacing it atomically with the given mode; values
// pass through shownValue when it is given. Throws std::system_error.
void SaveIniFile(const TIniFile& ini, std::string_view fileName, mode_t mode,
                 const TIniFile::TShownValue& shownValue = {});
