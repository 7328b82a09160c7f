#include "program_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "paths.h"
#include "pelk_version.h"

namespace {

TEST(ProgramInfoTest, VersionPartsByCount) {
    using namespace pelk_version;
    const std::string one = std::to_string(Major);
    const std::string two = one + "." + std::to_string(Minor);
    const std::string three = two + "." + std::to_string(Release);
    const std::string four = three + "." + std::to_string(Build);
    const struct {
        int count;
        const std::string& expected;
    } cases[] = {{-1, one}, {0, one}, {1, one}, {2, two}, {3, three}, {4, four}, {5, four}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(GetAppVersion(c.count), c.expected);
    }
}

TEST(ProgramInfoTest, ModuleNameIsTheRunningProgram) {
    const std::string name = GetModuleName();
    const std::filesystem::path path(name);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "foundation_types_text_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(ExecutableFolder(), path.parent_path().string() + "/");
}

}  // namespace
