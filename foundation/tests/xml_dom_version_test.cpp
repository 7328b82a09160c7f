/*
 * Checks that the command line picks the DOM version, and that each version gives a document that
 * parses and answers a path query with a bound variable. SelectMSXMLVersion returns the version it
 * chose, and MSXMLVersion then reports that same value.
 */
#include "xml_dom_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(XmlDomVersionTest, CommandLineSelectsTheVersion) {
    const struct {
        std::vector<std::string> parameters;
        int expected;
    } cases[] = {
        {{}, 6},
        {{"-noclock", "kiosk"}, 6},
        {{"-xml3"}, 3},
        {{"-XML 3"}, 3},
        {{" -Xml3 "}, 3},
        {{"-xml", "3"}, 0},
        {{"-xml"}, 0},
        {{"-xml4"}, 4},
        {{"-xmlabc"}, 0},
        {{"-xml3", "-xml6"}, 6},
        {{"-xml6", "other", "-xml3"}, 3},
        {{"xml3"}, 6},
    };
    // By the table, no option gives 6, and letter case and spaces around or inside the option are
    // ignored. "-xml" followed by no digits gives 0, and so does a digit passed as a separate
    // parameter. The last option that matches wins, and "xml3" without its dash is not read as an
    // option.
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& parameter : c.parameters)
            trace += "[" + parameter + "]";
        // The trace shows each parameter in brackets, so a failure names the case.
        SCOPED_TRACE(trace);
        EXPECT_EQ(SelectMSXMLVersion(c.parameters), c.expected);
        EXPECT_EQ(MSXMLVersion(), c.expected);
    }
}

TEST(XmlDomVersionTest, EveryVersionMakesTheSameWorkingDocument) {
    for (const char* option : {"-xml3", "-xml6", "-xml0"}) {
        SCOPED_TRACE(option);
        SelectMSXMLVersion({option});
        TXmlDocument document = MyCoDOMDocument::Create();
        ASSERT_TRUE(document);
        ASSERT_TRUE(document.LoadXml("<a><b id='1'/></a>"));
        EXPECT_EQ(document.AsNode().SelectSingleNode("/a/b[@id=$id]", {{"id", "1"}}).NodeName(),
                  "b");
    }
    // Puts back the no-option choice (6 in the table above) so the tests that follow see the
    // default version.
    SelectMSXMLVersion({});
}

}  // namespace
