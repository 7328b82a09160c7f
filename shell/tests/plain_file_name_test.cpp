/*
 * Checks IsPlainFileName against a table: dots inside or all through a name, spaces, bytes above
 * 0x7F and the empty name pass, while "..", either slash, a colon and the control bytes listed
 * fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "plain_file_name.h"
#include "text_utils.h"

namespace {

TEST(PlainFileNameTest, RefusesWhatCouldLeaveTheFolder) {
    struct TCase {
        std::string Name;
        bool Plain;
    };
    const TCase cases[] = {
        {"100", true},    {"summer menu", true}, {"a..b", true},
        {"...", true},    {"slide.jpg", true},   {"h\xC3\xA9t\xC3\xA9.jpg", true},
        {"", true},       {"..", false},         {"../100", false},
        {"a/b", false},   {"a\\b", false},       {"c:100", false},
        {"100\t", false}, {"1\r\n2", false},     {std::string("a\0b", 3), false},
        {"\x7F", false},
    };
    for (const TCase& c : cases) {
        // Several names hold control or NUL bytes, so the trace names each case through
        // PrintableName.
        SCOPED_TRACE(PrintableName(c.Name));
        EXPECT_EQ(IsPlainFileName(c.Name), c.Plain);
    }
}

}  // namespace
