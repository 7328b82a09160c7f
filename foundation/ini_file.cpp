/*
 * Reads and writes Windows-style settings files. Loading decodes the bytes with DecodeTextFile,
 * using the ANSI encoding as its fallback, splits them into lines and parses each one with
 * ParseLine into the sections of a TIniFile. Lookups compare names without regard to case and use
 * only a section's first appearance. WriteIniValue changes one value while keeping the file's
 * other lines, line ends and encoding; SaveIniFile writes a whole TIniFile rebuilt from its model.
 * One mutex serializes both writers within the process.
 */
#include "ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "atomic_file.h"
#include "code_page.h"
#include "paths.h"
#include "str_to_int.h"
#include "text_case.h"

namespace {

// ---- Encoding ----

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEBom = "\xFF\xFE";
constexpr std::string_view Utf16BEBom = "\xFE\xFF";

// Turns UTF-8 text back into the encoding the file was read in, restoring that encoding's
// byte-order mark; plain UTF-8 passes through unchanged.
std::string Encode(std::string_view text, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8WithBom:
            return std::string(Utf8Bom) + std::string(text);
        case TTextEncoding::Utf16LE:
            return std::string(Utf16LEBom) + ConvertFromUtf8(text, "UTF-16LE");
        case TTextEncoding::Utf16BE:
            return std::string(Utf16BEBom) + ConvertFromUtf8(text, "UTF-16BE");
        case TTextEncoding::Ansi:
            return Utf8ToAnsi(text);
        case TTextEncoding::Utf8:
            break;
    }
    return std::string(text);
}

// The file's bytes; empty when it does not exist.
std::optional<std::string> ReadBytes(const std::string& fileName) {
    const int handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        // Only ENOENT gives nullopt; a permission error or any other error throws, so a writer
        // never treats an unreadable file as a blank one.
        if (errno == ENOENT)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "cannot open " + fileName);
    }
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(handle, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(handle);
            throw std::system_error(error, std::generic_category(), "cannot read " + fileName);
        }
        if (count == 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(handle);
    return bytes;
}

// ---- Lines ----

struct TRawLine {
    std::string Text;
    std::string End;  // "\r\n", "\n", "\r", or empty for a last line without one
};

// Keeps each line's own end so that a rewrite reproduces the file except where a value changed:
// "a\r\nb\rc" gives a with "\r\n", b with "\r" and c with "". An empty text gives no lines.
std::vector<TRawLine> SplitLines(std::string_view text) {
    std::vector<TRawLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back({std::string(text), ""});
            break;
        }
        const std::size_t endLength = text.substr(end, 2) == "\r\n" ? 2 : 1;
        lines.push_back(
            {std::string(text.substr(0, end)), std::string(text.substr(end, endLength))});
        text.remove_prefix(end + endLength);
    }
    return lines;
}

// Every control character and the blank are trimmed; the unsigned cast keeps bytes of 0x80 and up,
// such as those of UTF-8 sequences, from being trimmed.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    while (!text.empty() && IsTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

enum class TLineKind { Skipped, Section, Pair, Other };

struct TParsedLine {
    TLineKind Kind = TLineKind::Skipped;
    std::string Name;  // the section, the key, or the whole trimmed line of an Other line
    std::string Value;
    std::size_t ValueStart = 0;  // where the value begins in the raw line
};

// One line as the reader takes it; the writer uses the same rules to find its place.
TParsedLine ParseLine(std::string_view raw) {
    const std::string_view line = Trim(raw);
    TParsedLine parsed;
    if (line.empty() || line.front() == ';')
        return parsed;
    // A header needs "[" first and "]" last on the trimmed line; blanks inside the brackets become
    // underscores before trimming, so "[ my sec ]" names "_my_sec_".
    if (line.front() == '[' && line.back() == ']') {
        std::string name(line.substr(1, line.size() - 2));
        std::replace(name.begin(), name.end(), ' ', '_');
        parsed.Kind = TLineKind::Section;
        parsed.Name = Trim(name);
        return parsed;
    }
    // The key is everything before the first "=" and the value everything after it, both trimmed,
    // so a value may itself contain "=".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        parsed.Kind = TLineKind::Other;
        parsed.Name = line;
        return parsed;
    }
    const std::string_view value = TrimLeft(line.substr(equals + 1));
    parsed.Kind = TLineKind::Pair;
    parsed.Name = Trim(line.substr(0, equals));
    parsed.Value = Trim(value);
    // The offset in the untrimmed line where the value starts, so the writer can replace only the
    // value and keep the key and its spacing: for "  Key = 5" it is 8.
    parsed.ValueStart = static_cast<std::size_t>(value.data() - raw.data());
    return parsed;
}

// ---- Writing into the file ----

std::mutex IniWriteLock;

// Refuses whatever the reader would take back differently: a line break splits the line, a section
// blank comes back as "_", and a key holding "=", edge blanks, or a leading ";" or "[" would be
// cut, trimmed, skipped or taken as a header.
void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
    const auto hasLineBreak = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw std::invalid_argument("ini names and values cannot hold a line break");
    if (section.find(' ') != std::string_view::npos)
        throw std::invalid_argument("ini section names cannot hold a blank: " +
                                    std::string(section));
    if (key.find('=') != std::string_view::npos || Trim(key) != key ||
        (!key.empty() && (key.front() == ';' || key.front() == '['))) {
        throw std::invalid_argument("ini key cannot be read back: " + std::string(key));
    }
}

// New lines take the end that the file already uses, judged by its first line that has one; a file
// without any gets "\r\n".
std::string FirstLineEnd(const std::vector<TRawLine>& lines) {
    for (const TRawLine& line : lines) {
        if (!line.End.empty())
            return line.End;
    }
    return "\r\n";
}

void SetValueInLines(std::vector<TRawLine>& lines, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::string lineEnd = FirstLineEnd(lines);
    // Readers keep to a section's first appearance: a value written into a later one would
    // never be read.
    std::optional<std::size_t> lastOfSection;  // last line of the section's first appearance
    // True only under the first header of the wanted section; a later header of the same name
    // leaves it false because lastOfSection is already set.
    bool inFirstAppearance = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TParsedLine parsed = ParseLine(lines[i].Text);
        if (parsed.Kind == TLineKind::Section) {
            inFirstAppearance = SameText(parsed.Name, section) && !lastOfSection;
            if (inFirstAppearance)
                lastOfSection = i;
        } else if (inFirstAppearance && parsed.Kind != TLineKind::Skipped) {
            if (parsed.Kind == TLineKind::Pair && SameText(parsed.Name, key)) {
                // Keeps the raw text up to ValueStart (indent, key, "=" and blanks) and replaces
                // the rest, trailing blanks included.
                lines[i].Text = lines[i].Text.substr(0, parsed.ValueStart) + std::string(value);
                return;
            }
            lastOfSection = i;
        }
    }
    const std::string newLine = std::string(key) + "=" + std::string(value);
    if (lastOfSection) {
        if (lines[*lastOfSection].End.empty())
            lines[*lastOfSection].End = lineEnd;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastOfSection) + 1,
                     {newLine, lineEnd});
        return;
    }
    if (!lines.empty() && lines.back().End.empty())
        lines.back().End = lineEnd;
    // The section is absent, so its header and the pair are appended at the end of the file.
    lines.push_back({"[" + std::string(section) + "]", lineEnd});
    lines.push_back({newLine, lineEnd});
}

// The in-memory lookups, for const and non-const sections alike.
template <typename TSections>
auto FindSection(TSections& sections, std::string_view name) -> decltype(&sections.front()) {
    // The first case-insensitive match wins; the returned pointer is const when the container is.
    const auto it = std::find_if(sections.begin(), sections.end(),
                                 [&](const auto& section) { return SameText(section.Name, name); });
    return it == sections.end() ? nullptr : &*it;
}

template <typename TSection>
auto FindKey(TSection& section, std::string_view key) -> decltype(&section.Lines.front()) {
    const auto it = std::find_if(section.Lines.begin(), section.Lines.end(), [&](const auto& line) {
        return line.HasValue && SameText(line.Key, key);
    });
    return it == section.Lines.end() ? nullptr : &*it;
}

std::string JoinLines(const std::vector<TRawLine>& lines) {
    std::string text;
    for (const TRawLine& line : lines)
        text += line.Text + line.End;
    return text;
}

}  // namespace

// ---- TIniFile ----

TIniFile TIniFile::Parse(std::string_view utf8Text) {
    TIniFile ini;
    // Null until the first header, so pairs and other lines above any section are dropped.
    TSection* section = nullptr;
    for (const TRawLine& raw : SplitLines(utf8Text)) {
        TParsedLine parsed = ParseLine(raw.Text);
        switch (parsed.Kind) {
            case TLineKind::Section:
                // A repeated section is kept as it stands but never read, as before: every
                // read finds the first appearance.
                section = &ini.AddSection(parsed.Name);
                break;
            case TLineKind::Pair:
                if (section) {
                    section->Lines.push_back(
                        {std::move(parsed.Name), std::move(parsed.Value), true});
                }
                break;
            case TLineKind::Other:
                if (section)
                    section->Lines.push_back({std::move(parsed.Name), "", false});
                break;
            case TLineKind::Skipped:
                break;
        }
    }
    return ini;
}

TIniFile TIniFile::Load(std::string_view fileName) {
    const std::optional<std::string> bytes = ReadBytes(ResolvePath(fileName));
    // A missing file loads as an empty TIniFile; any other read error throws from ReadBytes.
    return bytes ? Parse(DecodeTextFile(*bytes, AnsiEncoding()).Text) : TIniFile();
}

TIniFile::TSection& TIniFile::AddSection(std::string_view section) {
    return FSections.emplace_back(TSection{std::string(section), {}});
}

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
    const auto* found = FindSection(FSections, section);
    const auto* line = found ? FindKey(*found, key) : nullptr;
    return line ? std::optional(line->Value) : std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    return Value(section, key).value_or(std::string(defaultValue));
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
    const std::optional<std::string> value = Value(section, key);
    return value ? StrToIntDef(*value, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const std::optional<std::string> value = Value(section, key);
    if (!value)
        return defaultValue;
    // "true" and "false" match in any case; otherwise an integer decides, nonzero being true ("0"
    // false, "-1" true), and anything that does not parse gives the default.
    if (SameText(*value, "true"))
        return true;
    if (SameText(*value, "false"))
        return false;
    std::int32_t number;
    return TryStrToInt(*value, number) ? number != 0 : defaultValue;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::string> values;
    if (const TSection* found = FindSection(FSections, section)) {
        for (const TLine& line : found->Lines)
            values.push_back(line.HasValue ? line.Key + "=" + line.Value : line.Key);
    }
    return values;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const TSection& section : FSections)
        names.push_back(section.Name);
    return names;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(FSections, section) != nullptr;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection* found = FindSection(FSections, section);
    if (!found)
        found = &AddSection(section);
    if (TLine* line = FindKey(*found, key))
        line->Value = value;
    else
        found->Lines.push_back({std::string(key), std::string(value), true});
}

// Rebuilt from the model, so comments, blank lines and original line ends are not kept: sections
// are separated by an empty line, every line ends in "\r\n", and shownValue, when set, replaces
// each written value.
std::string TIniFile::Text(const TShownValue& shownValue) const {
    std::string text;
    for (const TSection& section : FSections) {
        if (!text.empty())
            text += "\r\n";
        text += "[" + section.Name + "]\r\n";
        for (const TLine& line : section.Lines) {
            if (line.HasValue)
                text +=
                    line.Key + "=" + (shownValue ? shownValue(line.Key, line.Value) : line.Value);
            else
                text += line.Key;
            text += "\r\n";
        }
    }
    return text;
}

// ---- Files ----

std::string ReadIniCodePage(std::string_view fileName) {
    // Decodes with windows-1252 instead of AnsiEncoding(); a missing or unreadable file gives "",
    // while exceptions other than std::system_error pass through.
    try {
        const std::optional<std::string> bytes = ReadBytes(ResolvePath(fileName));
        if (!bytes)
            return "";
        return TIniFile::Parse(DecodeTextFile(*bytes, "windows-1252").Text)
            .ReadString("GENERAL", "CodePage", "");
    } catch (const std::system_error&) {
        return "";
    }
}

void WriteIniValue(std::string_view fileName, std::string_view section, std::string_view key,
                   std::string_view value) {
    CheckWritable(section, key, value);
    // Held across the read, edit and write, so that two writers in this process cannot both start
    // from the old file and lose one change.
    std::lock_guard lock(IniWriteLock);
    const std::string path = ResolvePath(fileName);
    // A missing file starts as empty text, in which the section and key are then created.
    const TDecodedText decoded = DecodeTextFile(ReadBytes(path).value_or(""), AnsiEncoding());
    std::vector<TRawLine> lines = SplitLines(decoded.Text);
    SetValueInLines(lines, section, key, value);
    // Written back in the encoding it was read in, with that encoding's byte-order mark.
    WriteFileAtomically(path, Encode(JoinLines(lines), decoded.Encoding));
}

void SaveIniFile(const TIniFile& ini, std::string_view fileName, mode_t mode,
                 const TIniFile::TShownValue& shownValue) {
    const std::string text = ini.Text(shownValue);
    std::lock_guard lock(IniWriteLock);
    WriteFileAtomically(ResolvePath(fileName), text, mode);
}
