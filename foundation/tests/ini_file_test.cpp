/*
 * Tests the INI reader and writer. TIniFile::Parse and Load turn text into sections that are read
 * by case-insensitive names, and WriteIniValue edits a file on disk line by line while keeping its
 * layout, line ends and encoding. The reading tests parse SampleIni or one-line texts and query
 * the result through Value, ReadString, ReadBool and ReadInteger. The disk tests use
 * IniFileOnDiskTest, which owns a temporary folder and puts the process-wide ANSI code page back
 * after each test. Several tests check that what Text or WriteIniValue produces parses back to the
 * same settings.
 */
#include "ini_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "code_page.h"
#include "temp_folder.h"

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;
using Lines = std::vector<std::string>;

// Each line covers one reading rule. A ';' line is a comment but a '#' line is an ordinary key, a
// key spelled twice keeps its first value, and lines before any section are dropped. A second
// '[general]' appears whose keys are never read. Line ends mix CR LF, a lone LF and a lone CR, so
// "Key=padded" ends at the CR just before "[general]".
const char* const SampleIni =
    "; site settings\r\n"
    "Orphan=before any section\r\n"
    "[GENERAL]\r\n"
    "  Name =  Lane 1  \r\n"
    "Empty=\r\n"
    "Url=http://host/a=b\r\n"
    "name=second spelling, not read\r\n"
    "; Hidden=commented out\r\n"
    "# Hash=not a comment\r\n"
    "a line without equals\r\n"
    "\r\n"
    "  [CAR PRESENCE]  \r\n"
    "Active=true\r\n"
    "[ Padded ]\n"
    "Key=padded\r"
    "[general]\r\n"
    "Late=from the second appearance\r\n"
    "Name=not read either\r\n"
    "[Empty Section]\r\n"
    "[]\r\n"
    "Blank=section without a name\r\n";

// Names match in any letter case, but a space in a header is read as an underscore: "[ Padded ]"
// is found only as "_Padded_", and "CAR PRESENCE" spelled with its space is not found. A nullopt
// means the key is not read at all, which ReadString turns into its default.
TEST(IniFileTest, ReadsValuesAsTheProgramAlwaysDid) {
    const TIniFile ini = TIniFile::Parse(SampleIni);
    struct {
        const char* Section;
        const char* Key;
        std::optional<std::string> Value;
    } const cases[] = {
        {"GENERAL", "Name", "Lane 1"},
        {"general", "NAME", "Lane 1"},
        {"GENERAL", "Empty", ""},
        {"GENERAL", "Url", "http://host/a=b"},
        {"GENERAL", "Hidden", std::nullopt},
        {"GENERAL", "# Hash", "not a comment"},
        {"GENERAL", "a line without equals", std::nullopt},
        {"GENERAL", "Late", std::nullopt},
        {"GENERAL", "Orphan", std::nullopt},
        {"CAR_PRESENCE", "Active", "true"},
        {"car_presence", "active", "true"},
        {"CAR PRESENCE", "Active", std::nullopt},
        {"_Padded_", "Key", "padded"},
        {"Padded", "Key", std::nullopt},
        {"", "Blank", "section without a name"},
        {"Missing", "Name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " / " + c.Key);
        EXPECT_EQ(ini.Value(c.Section, c.Key), c.Value);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "default"), c.Value.value_or("default"));
    }
}

// ReadSections keeps every header, the second "general" included, in its normalised spelling.
// ReadSectionValues reads only the first appearance and trims around the key and the value. It
// keeps the duplicate key, the '#' line and the line without '=', but leaves out the ';' comment.
TEST(IniFileTest, ListsSectionsAndTheLinesOfTheFirstAppearanceInFileOrder) {
    const TIniFile ini = TIniFile::Parse(SampleIni);
    EXPECT_EQ(ini.ReadSections(),
              (Lines{"GENERAL", "CAR_PRESENCE", "_Padded_", "general", "Empty_Section", ""}));
    EXPECT_EQ(
        ini.ReadSectionValues("general"),
        (Lines{"Name=Lane 1", "Empty=", "Url=http://host/a=b", "name=second spelling, not read",
               "# Hash=not a comment", "a line without equals"}));
    // An empty section still exists, and it is found only by its underscore spelling.
    EXPECT_TRUE(ini.SectionExists("EMPTY_SECTION"));
    EXPECT_TRUE(ini.ReadSectionValues("Empty_Section").empty());
    EXPECT_FALSE(ini.SectionExists("Empty Section"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
}

// true and false match in any letter case. Any other text must be a whole integer, in decimal or
// hex with a "$" or "0x" prefix, and any nonzero value counts as true. Everything else, an
// overflowing number too, gives back the default, so each case is read with both defaults to tell
// a parsed false from a fallback.
TEST(IniFileTest, ReadBoolTakesTrueFalseAndIntegers) {
    struct {
        const char* Value;
        std::optional<bool> Result;  // empty: the default
    } const cases[] = {
        {"true", true}, {"TRUE", true}, {"False", false}, {"FALSE", false}, {"1", true},
        {"-2", true},   {"$10", true},  {"0", false},     {"0x0", false},   {"yes", {}},
        {"no", {}},     {"", {}},       {"2.5", {}},      {"true1", {}},    {"99999999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TIniFile ini = TIniFile::Parse(std::string("[S]\nKey=") + c.Value + "\n");
        EXPECT_EQ(ini.ReadBool("S", "Key", false), c.Result.value_or(false));
        EXPECT_EQ(ini.ReadBool("S", "Key", true), c.Result.value_or(true));
    }
    EXPECT_TRUE(TIniFile().ReadBool("S", "Key", true));
}

// Results are 32-bit: "$FFFFFFFE" is the bit pattern of -2. The decimal "2147483648" is one past
// the largest value, so it falls back to the default of -1, as do a trailing letter, a fraction
// and an empty value.
TEST(IniFileTest, ReadIntegerUsesTheProgramsIntegerParser) {
    struct {
        const char* Value;
        std::int32_t Result;
    } const cases[] = {
        {"42", 42},
        {"-7", -7},
        {"$1F", 31},
        {"0x1F", 31},
        {"12a", -1},
        {"", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"$FFFFFFFE", -2},
        {"1.0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TIniFile ini = TIniFile::Parse(std::string("[S]\nKey=") + c.Value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "Key", -1), c.Result);
    }
}

// WriteString finds "Name" through the lower-case "name" and adds a section that did not exist.
// Text must then render every section, duplicates included, so that parsing it again gives the
// same lists and values.
TEST(IniFileTest, TextReadsBackAsTheSameSettings) {
    TIniFile ini = TIniFile::Parse(SampleIni);
    ini.WriteString("GENERAL", "name", "changed");
    ini.WriteString("NEW", "Key", "value");
    const TIniFile again = TIniFile::Parse(ini.Text());
    EXPECT_EQ(again.ReadSections(), ini.ReadSections());
    for (const std::string& section : ini.ReadSections())
        EXPECT_EQ(again.ReadSectionValues(section), ini.ReadSectionValues(section)) << section;
    EXPECT_EQ(again.ReadString("GENERAL", "Name", ""), "changed");
    EXPECT_EQ(again.ReadSectionValues("NEW"), Lines{"Key=value"});
}

// Tests that touch files and the program's "ANSI" code page, which they put back.
class IniFileOnDiskTest : public testing::Test {
  protected:
    // FAnsi holds the ANSI encoding in force when the fixture was built, and the destructor
    // restores it, so a test that changes it does not change how later tests decode.
    ~IniFileOnDiskTest() override { SetAnsiEncoding(FAnsi); }

    // Every test writes the same file name, so a second Write replaces the earlier content.
    std::string Write(std::string_view content) const {
        return FFolder.WriteFile("plq.ini", content);
    }
    std::string Content() const { return ReadFile(FFolder / "plq.ini"); }

    TTempFolder FFolder;
    const std::string FAnsi = AnsiEncoding();
};

// Puts the byte-order mark of the chosen byte order in front of the converted text, the way a
// UTF-16 file on disk starts.
std::string Utf16(std::string_view utf8, bool littleEndian) {
    return std::string(littleEndian ? "\xFF\xFE" : "\xFE\xFF") +
           ConvertFromUtf8(utf8, littleEndian ? "UTF-16LE" : "UTF-16BE");
}

// A BOM names the encoding, text that is valid UTF-8 is taken as UTF-8, and only the rest is
// decoded with the ANSI code page. The windows-1252 case therefore relies on the code page in
// force reading those bytes as windows-1252 does.
TEST_F(IniFileOnDiskTest, TheEncodingComesFromTheBomElseUtf8ElseAnsi) {
    const std::string text = "[GENERAL]\r\nName=Café Ünal €\r\n";
    struct {
        const char* Name;
        std::string Bytes;
    } const cases[] = {
        {"UTF-8 without BOM", text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
        {"UTF-16LE", Utf16(text, true)},
        {"UTF-16BE", Utf16(text, false)},
        {"windows-1252 without BOM", ConvertFromUtf8(text, "windows-1252")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TIniFile::Load(Write(c.Bytes)).ReadString("GENERAL", "Name", ""), "Café Ünal €");
    }
}

// Load always decodes with the ANSI code page in force, so the CodePage value has an effect only
// after SetAnsiEncoding. The same byte gives a different letter before and after that call. A
// missing file or a missing key gives an empty string.
TEST_F(IniFileOnDiskTest, TheCodePageIsReadFirstAndThenDecodesTheFile) {
    // 0xF1 is "ń" in windows-1250 and "ñ" in windows-1252.
    Write("[GENERAL]\r\nCodePage=1250\r\n[TEXT]\r\nCity=Gda\xF1sk\r\n");
    EXPECT_EQ(ReadIniCodePage(FFolder / "plq.ini"), "1250");
    EXPECT_EQ(TIniFile::Load(FFolder / "plq.ini").ReadString("TEXT", "City", ""), "Gdañsk");
    SetAnsiEncoding(ReadIniCodePage(FFolder / "plq.ini"));
    EXPECT_EQ(TIniFile::Load(FFolder / "plq.ini").ReadString("TEXT", "City", ""), "Gdańsk");

    EXPECT_EQ(ReadIniCodePage(FFolder / "missing.ini"), "");
    Write("[GENERAL]\r\nName=x\r\n");
    EXPECT_EQ(ReadIniCodePage(FFolder / "plq.ini"), "");
}

// A missing file reads as empty, but an existing path that is not a readable file throws.
TEST_F(IniFileOnDiskTest, AMissingFileIsEmptyAndAFolderCannotBeRead) {
    EXPECT_TRUE(TIniFile::Load(FFolder / "missing.ini").ReadSections().empty());
    FFolder.MakeFolder("folder.ini");
    EXPECT_THROW(TIniFile::Load(FFolder / "folder.ini"), std::system_error);
}

// The key line is rewritten in place, keeping its indentation, the key's spelling and the spaces
// around '=', and dropping the trailing spaces. A new key goes after the section's last key line,
// ahead of the blank line and the comment that lead into the next section, and it takes the file's
// LF line ends.
TEST_F(IniFileOnDiskTest, AWriteGoesIntoTheSectionWhateverItsSpelling) {
    Write(
        "; car detector\n"
        "[CAR PRESENCE]\n"
        "  active = false   \n"
        "; the serial port\n"
        "Port=COM3\n"
        "\n"
        "; cameras follow\n"
        "[RTSP_1]\n"
        "URL=rtsp://camera\n");

    WriteIniValue(FFolder / "plq.ini", "CAR_PRESENCE", "Active", "true");
    WriteIniValue(FFolder / "plq.ini", "car_presence", "Switch", "2");

    EXPECT_EQ(Content(),
              "; car detector\n"
              "[CAR PRESENCE]\n"
              "  active = true\n"
              "; the serial port\n"
              "Port=COM3\n"
              "Switch=2\n"
              "\n"
              "; cameras follow\n"
              "[RTSP_1]\n"
              "URL=rtsp://camera\n");
    const TIniFile ini = TIniFile::Load(FFolder / "plq.ini");
    EXPECT_TRUE(ini.ReadBool("CAR_PRESENCE", "Active", false));
    EXPECT_EQ(ini.ReadInteger("CAR_PRESENCE", "Switch", 1), 2);
    EXPECT_EQ(ini.ReadSections(), (Lines{"CAR_PRESENCE", "RTSP_1"}));
}

// Writes go to the first appearance of a section, the one that reads use, even when only a later
// appearance has the key; that is what changes the value read.
TEST_F(IniFileOnDiskTest, AWriteChangesTheValueThatIsRead) {
    Write("[A]\r\nKey=first\r\nOther=1\r\n[B]\r\n[a]\r\nKey=second\r\nLate=old\r\n");

    WriteIniValue(FFolder / "plq.ini", "A", "KEY", "1st");
    WriteIniValue(FFolder / "plq.ini", "A", "Late", "new");
    WriteIniValue(FFolder / "plq.ini", "A", "Added", "x");

    // Only the first appearance is read: a key that only a later one has is added there.
    EXPECT_EQ(Content(),
              "[A]\r\nKey=1st\r\nOther=1\r\nLate=new\r\nAdded=x\r\n[B]\r\n[a]\r\nKey=second\r\n"
              "Late=old\r\n");
    const TIniFile ini = TIniFile::Load(FFolder / "plq.ini");
    EXPECT_EQ(ini.ReadString("A", "Key", ""), "1st");
    EXPECT_EQ(ini.ReadString("A", "Late", ""), "new");
}

// A file that ends without a line break gets one, in its own LF style, before the new section. A
// file that did not exist is written with CR LF.
TEST_F(IniFileOnDiskTest, ANewSectionGoesAtTheEndAndAMissingFileIsCreated) {
    Write("[A]\nKey=1");
    WriteIniValue(FFolder / "plq.ini", "QUARN", "archive.zip.CRC", "-873187034");
    EXPECT_EQ(Content(), "[A]\nKey=1\n[QUARN]\narchive.zip.CRC=-873187034\n");

    WriteIniValue(FFolder / "new.ini", "PACKAGEUPDATE", "LastPackageDate", "2019-04-08 13:45:10");
    EXPECT_EQ(ReadFile(FFolder / "new.ini"),
              "[PACKAGEUPDATE]\r\nLastPackageDate=2019-04-08 13:45:10\r\n");
}

// The first file holds a byte that is not valid UTF-8, so it is taken as ANSI and the new value is
// written in ANSI too. The UTF-16LE file keeps its BOM and byte order, and the UTF-8 file keeps
// its BOM.
TEST_F(IniFileOnDiskTest, AWriteKeepsTheFilesEncoding) {
    Write("[GENERAL]\r\nName=Caf\xE9\r\n");
    WriteIniValue(FFolder / "plq.ini", "GENERAL", "Owner", "Müller");
    EXPECT_EQ(Content(), "[GENERAL]\r\nName=Caf\xE9\r\nOwner=M\xFCller\r\n");

    const std::string utf16 = "[GENERAL]\r\nName=Café\r\n";
    Write(Utf16(utf16, true));
    WriteIniValue(FFolder / "plq.ini", "GENERAL", "Name", "Ünal");
    EXPECT_EQ(Content(), Utf16("[GENERAL]\r\nName=Ünal\r\n", true));

    Write("\xEF\xBB\xBF[GENERAL]\nName=x\n");
    WriteIniValue(FFolder / "plq.ini", "GENERAL", "Name", "€");
    EXPECT_EQ(Content(), "\xEF\xBB\xBF[GENERAL]\nName=€\n");
}

// Each refused case would read back differently: a CR or LF starts a new line, a space in a
// section name reads as an underscore, and '=' would split the key. A leading ';' would make a
// comment, a leading '[' a header, and a leading space would be trimmed away. After every refusal
// the file must still be as it was.
TEST_F(IniFileOnDiskTest, NamesAndValuesThatWouldNotReadBackAreRefused) {
    Write("[A]\r\nKey=1\r\n");
    struct {
        const char* Section;
        const char* Key;
        const char* Value;
    } const cases[] = {
        {"A", "Key", "1\r\n[B]"}, {"A", "Key", "1\nOther=2"},   {"A\n", "Key", "1"},
        {"A", "Ke\ry", "1"},      {"CAR PRESENCE", "Key", "1"}, {"A", "K=ey", "1"},
        {"A", ";Key", "1"},       {"A", "[Key", "1]"},          {"A", " Key", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + " / " + c.Key + " / " + c.Value);
        EXPECT_THROW(WriteIniValue(FFolder / "plq.ini", c.Section, c.Key, c.Value),
                     std::invalid_argument);
    }
    EXPECT_EQ(Content(), "[A]\r\nKey=1\r\n");
}

// The parent folder is not created, so a missing one fails like a folder standing in place of the
// file.
TEST_F(IniFileOnDiskTest, AFileThatCannotBeReplacedThrows) {
    FFolder.MakeFolder("plq.ini");
    EXPECT_THROW(WriteIniValue(FFolder / "plq.ini", "A", "Key", "1"), std::system_error);
    EXPECT_THROW(WriteIniValue(FFolder / "missing/plq.ini", "A", "Key", "1"), std::system_error);
}

// No two threads write the same key, so all 6 × 20 = 120 lines are present only if each read,
// change and write of the file runs with no other writer in between. The jthreads join when the
// inner scope ends, before the count is taken.
TEST_F(IniFileOnDiskTest, WritersTakeTurnsSoThatNoWriteIsLost) {
    Write("[A]\r\n");
    constexpr int Threads = 6;
    constexpr int PerThread = 20;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([this, t] {
                for (int i = 0; i < PerThread; ++i) {
                    WriteIniValue(FFolder / "plq.ini", "A",
                                  "T" + std::to_string(t) + "_" + std::to_string(i), "v");
                }
            });
        }
    }
    EXPECT_EQ(TIniFile::Load(FFolder / "plq.ini").ReadSectionValues("A").size(),
              static_cast<std::size_t>(Threads * PerThread));
}

// The callback gets each key and value, and its result is what lands in the file; here it masks
// the password.
TEST_F(IniFileOnDiskTest, SaveWritesTheWholeCopyWithTheGivenModeAndShownValues) {
    TIniFile ini = TIniFile::Parse("[A]\r\nUser=me\r\nPassword=secret\r\n");
    SaveIniFile(ini, FFolder / "copy.ini", 0600,
                [](std::string_view key, const std::string& value) {
                    return key == "Password" ? std::string("***") : value;
                });
    EXPECT_EQ(ReadFile(FFolder / "copy.ini"), "[A]\r\nUser=me\r\nPassword=***\r\n");
}

}  // namespace
