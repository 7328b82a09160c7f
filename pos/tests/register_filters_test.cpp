/*
 * Checks how LoadRegisterFilters reads pnlref.xml from the program folder into shared globals
 * (RegisterFilters, DisabledPODTypeIDs, PnlRefVersion, ZUVType, PnlRefDocument, PnlRefPrinter) and
 * how IsRegisterEnabled and IsPODTypeDisabled answer from them. Because the state is global, the
 * fixture points the program folder at a temporary folder, clears the filters before each test and
 * restores every global afterwards. Table-driven tests reset the relevant globals before each
 * case. LogLines reads the log files only after stopping the writer.
 */
#include "register_filters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"
#include "xml_helpers.h"

// Lets gtest print filters in failure messages as (ID, "Ip") instead of raw bytes.
void PrintTo(const RRegisterFilter& filter, std::ostream* out) {
    *out << "(" << filter.ID << ", \"" << filter.Ip << "\")";
}

namespace {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// The log lines of one category written so far; stops the writer.
std::string LogOf(std::optional<TLogWriter>& writer, const TTempFolder& root,
                  std::string_view category) {
    // The writer is stopped before the files are read and is not started again, so this must be
    // the last logging step of a test.
    writer.reset();
    std::string text;
    // Every file in Debug whose name starts with the category is appended, in directory order,
    // since there may be more than one.
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "Debug")) {
        if (entry.path().filename().string().starts_with(category))
            text += ReadFile(entry.path());
    }
    return text;
}

class RegisterFiltersTest : public testing::Test {
  protected:
    void SetUp() override {
        // The program folder is set first, so the writer created next and the pnlref.xml lookup
        // both use the temporary folder.
        SetProgramFolder(Root.Folder());
        Writer.emplace();
        ZUVType = 1;
        ClearRegisterFilters();
    }
    void TearDown() override {
        // Every global that a load can change is reset, so the next test starts from version 1,
        // ZUVType 1 and no document or printer.
        ClearRegisterFilters();
        PnlRefDocument = TXmlDocument();
        PnlRefPrinter = TXmlNode();
        PnlRefVersion = 1;
        ZUVType = 1;
    }

    TTempFolder Root;
    std::optional<TLogWriter> Writer;
};

TEST_F(RegisterFiltersTest, LoadingFollowsTheFileVersionAndTheDisplayElement) {
    // As the cases show, ZUVType is taken from the display's element only as 1 or 2, and 0, 3 or a
    // non-number fall back to 1. A version that is not a number counts as 1. Versions below 1 read
    // no lists. Version 1 reads lists directly under ZUV, while versions 2 and above read them
    // under POS and select the printer named by PrinterID. Only the first ZUV with the display's
    // ID is used.
    const struct {
        const char* name;
        const char* file;  // null: no pnlref.xml
        int zuvTypeBefore;
        int count;
        std::vector<RRegisterFilter> filters;
        std::vector<std::int32_t> pods;
        int version;
        int zuvType;
        bool document;
        const char* printer;  // PrinterName of the selected printer
    } cases[] = {
        {"no file", nullptr, 1, 0, {}, {}, 1, 1, false, nullptr},
        {"not loadable", "<PnlRef><ZUV ID='3'>", 1, 0, {}, {}, 1, 1, false, nullptr},
        {"no element of this display",
         "<PnlRef Version='2'><ZUV ID='4' ZUVType='1'/></PnlRef>",
         2,
         0,
         {},
         {},
         2,
         2,
         true,
         nullptr},
        {"enabled registers without children",
         "<PnlRef><ZUV ID='3'><EnabledRegisters/><DisabledPODTypes/></ZUV></PnlRef>",
         1,
         0,
         {},
         {},
         1,
         1,
         true,
         nullptr},
        {"register without attributes, names in any case",
         "<pnlref><zuv id='3' zuvtype='2'><enabledregisters><register/><Other ID='9'/>"
         "</enabledregisters></zuv></pnlref>",
         1,
         1,
         {{0, ""}},
         {},
         1,
         2,
         true,
         nullptr},
        {"version 1 reads under ZUV and ignores POS and printer",
         "<PnlRef Version='1'><Printer ID='2' PrinterName='P2'/>"
         "<ZUV ID='3' PrinterID='2'>"
         "<EnabledRegisters><Register ID='5'/><Register IP='10.0.0.7'/></EnabledRegisters>"
         "<DisabledPODTypes><PODType ID='4'/><PODType/><PODType ID='4'/></DisabledPODTypes>"
         "<POS><EnabledRegisters><Register ID='8'/></EnabledRegisters></POS>"
         "</ZUV></PnlRef>",
         1,
         2,
         {{5, ""}, {0, "10.0.0.7"}},
         {4, -1, 4},
         1,
         1,
         true,
         nullptr},
        {"version 2 without POS has no filters",
         "<PnlRef Version='2'><Printer ID='1' PrinterName='P1'/><Printer ID='2' "
         "PrinterName='P2'/><ZUV ID='3' PrinterID='2'>"
         "<EnabledRegisters><Register ID='5'/></EnabledRegisters></ZUV></PnlRef>",
         1,
         0,
         {},
         {},
         2,
         1,
         true,
         "P2"},
        {"version 2 reads under POS",
         "<PnlRef Version='3'><ZUV ID='3' PrinterID='7'><POS>"
         "<EnabledRegisters><Register ID='8' IP='10.0.0.9'/></EnabledRegisters>"
         "<DisabledPODTypes><PODType ID='2'/></DisabledPODTypes></POS></ZUV></PnlRef>",
         1,
         1,
         {{8, "10.0.0.9"}},
         {2},
         3,
         1,
         true,
         nullptr},
        {"version below 1 reads no lists",
         "<PnlRef Version='0'><ZUV ID='3' ZUVType='2'>"
         "<EnabledRegisters><Register ID='5'/></EnabledRegisters></ZUV></PnlRef>",
         1,
         0,
         {},
         {},
         0,
         2,
         true,
         nullptr},
        {"version that is no number",
         "<PnlRef Version='x'><ZUV ID='3'/></PnlRef>",
         1,
         0,
         {},
         {},
         1,
         1,
         true,
         nullptr},
        {"ZUVType 0",
         "<PnlRef><ZUV ID='3' ZUVType='0'/></PnlRef>",
         2,
         0,
         {},
         {},
         1,
         1,
         true,
         nullptr},
        {"ZUVType 3",
         "<PnlRef><ZUV ID='3' ZUVType='3'/></PnlRef>",
         2,
         0,
         {},
         {},
         1,
         1,
         true,
         nullptr},
        {"ZUVType abc",
         "<PnlRef><ZUV ID='3' ZUVType='abc'/></PnlRef>",
         2,
         0,
         {},
         {},
         1,
         1,
         true,
         nullptr},
        {"the first of two elements with the display's ID",
         "<PnlRef><ZUV ID='3' ZUVType='2'><EnabledRegisters><Register ID='1'/></EnabledRegisters>"
         "</ZUV><ZUV ID='3'><EnabledRegisters><Register ID='2'/></EnabledRegisters></ZUV>"
         "</PnlRef>",
         1,
         1,
         {{1, ""}},
         {},
         1,
         2,
         true,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed, so a null file really means that no pnlref.xml
        // exists.
        std::filesystem::remove(Root / "pnlref.xml");
        if (c.file)
            Root.WriteFile("pnlref.xml", c.file);
        // A stale printer of an earlier load must not survive.
        PnlRefPrinter = PnlRefDocument ? PnlRefDocument.DocumentElement() : TXmlNode();
        ZUVType = c.zuvTypeBefore;
        ClearRegisterFilters();

        // 3 is the display ID matched against each ZUV element's ID attribute; the return value is
        // the number of register entries read.
        EXPECT_EQ(LoadRegisterFilters(3), c.count);
        EXPECT_EQ(RegisterFilters, c.filters);
        EXPECT_EQ(DisabledPODTypeIDs, c.pods);
        EXPECT_EQ(PnlRefVersion, c.version);
        EXPECT_EQ(ZUVType, c.zuvType);
        // The document is expected to stay empty only when the file is missing or cannot be
        // parsed.
        EXPECT_EQ(static_cast<bool>(PnlRefDocument), c.document);
        if (c.printer) {
            EXPECT_EQ(GetAttributeValueFromNodeCaseUnsensitive(PnlRefPrinter, "PrinterName", ""),
                      c.printer);
        } else {
            EXPECT_FALSE(PnlRefPrinter);
        }
    }
}

TEST_F(RegisterFiltersTest, LoadingAppendsToWhatIsThere) {
    Root.WriteFile("pnlref.xml",
                   "<PnlRef><ZUV ID='0'><EnabledRegisters><Register ID='5' IP='10.0.0.1'/>"
                   "</EnabledRegisters></ZUV></PnlRef>");
    AddRegisterFilter(9, "");
    // The returned count is 1, the entries read by this load, although the list then holds 2:
    // loading appends to earlier filters rather than replacing them.
    EXPECT_EQ(LoadRegisterFilters(0), 1);
    EXPECT_EQ(RegisterFilters, (std::vector<RRegisterFilter>{{9, ""}, {5, "10.0.0.1"}}));
}

TEST_F(RegisterFiltersTest, RegisterMatching) {
    const struct {
        const char* name;
        std::vector<RRegisterFilter> filters;
        std::int32_t id;
        const char* ip;
        bool enabled;
    } cases[] = {
        {"no filters", {}, 6, "10.0.0.8", true},
        {"register 5 from any address", {{5, ""}, {0, "10.0.0.7"}}, 5, "192.168.1.1", true},
        {"any register from 10.0.0.7", {{5, ""}, {0, "10.0.0.7"}}, 6, "10.0.0.7", true},
        {"register 6 from 10.0.0.8", {{5, ""}, {0, "10.0.0.7"}}, 6, "10.0.0.8", false},
        {"leading zeros", {{0, "10.0.0.7"}}, 6, "10.0.0.07", false},
        {"other spacing", {{0, "10.0.0.7"}}, 6, " 10.0.0.7", false},
        {"a MICROS register and an entry with a number", {{5, "10.0.0.7"}}, 0, "10.0.0.7", false},
        {"a MICROS register and an entry with 0", {{0, "10.0.0.7"}}, 0, "10.0.0.7", true},
        {"number and address must both match", {{5, "10.0.0.7"}}, 5, "10.0.0.8", false},
        {"an empty entry matches everything", {{0, ""}}, 12, "fe80::1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filters are cleared per case, because AddRegisterFilter appends.
        ClearRegisterFilters();
        for (const RRegisterFilter& filter : c.filters)
            AddRegisterFilter(filter.ID, filter.Ip);
        EXPECT_EQ(IsRegisterEnabled(c.id, c.ip), c.enabled);
    }
}

TEST_F(RegisterFiltersTest, PODTypes) {
    Root.WriteFile("pnlref.xml",
                   "<PnlRef><ZUV ID='3'><DisabledPODTypes><PODType ID='2'/><PODType/>"
                   "<PODType ID='2'/><PODType ID='x'/></DisabledPODTypes></ZUV></PnlRef>");
    LoadRegisterFilters(3);
    // A PODType without a numeric ID is stored as -1 and duplicates are kept, so -1 also counts as
    // disabled.
    EXPECT_EQ(DisabledPODTypeIDs, (std::vector<std::int32_t>{2, -1, 2, -1}));
    EXPECT_TRUE(IsPODTypeDisabled(2));
    EXPECT_TRUE(IsPODTypeDisabled(-1));
    EXPECT_FALSE(IsPODTypeDisabled(1));
    ClearRegisterFilters();
    EXPECT_FALSE(IsPODTypeDisabled(2));
    // Clearing empties the lists but keeps the loaded document.
    EXPECT_TRUE(PnlRefDocument);  // clearing keeps the document
}

TEST_F(RegisterFiltersTest, LogLines) {
    Root.WriteFile("pnlref.xml",
                   "<PnlRef><ZUV ID='3'><EnabledRegisters><Register ID='5'/>"
                   "<Register ID='0' IP='10.0.0.7'/></EnabledRegisters></ZUV></PnlRef>");
    LoadRegisterFilters(3);
    // A refused query logs its arguments and then each filter with its index.
    EXPECT_FALSE(IsRegisterEnabled(6, "10.0.0.8"));
    // Overwriting the file with XML that cannot be parsed makes the second load log its error
    // line.
    Root.WriteFile("pnlref.xml", "<PnlRef>");
    LoadRegisterFilters(3);

    // LogOf stops the writer, so nothing after this point is logged.
    const std::string log = LogOf(Writer, Root, "pelk");
    for (const char* line : {
             "adding new filter for POS ID= 5, IP = \r\n",
             "adding new filter for POS ID= 0, IP = 10.0.0.7\r\n",
             "IsRegisterEnabled arguments: POS ID =6, IP= 10.0.0.8\r\n",
             "POSfilter[0]: ID = 5, IP = \r\n",
             "POSfilter[1]: ID = 0, IP = 10.0.0.7\r\n",
             "Error loading pnlref.xml file with message:",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
