#include "paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "temp_folder.h"

namespace {

using pelk_test::TTempFolder;

TEST(PathsTest, NormalizeLeavesUncTextsAlone) {
    EXPECT_EQ(NormalizePath("Debug\\sub\\a.log"), "Debug/sub/a.log");
    EXPECT_EQ(NormalizePath("\\\\host\\share\\x"), "\\\\host\\share\\x");
    EXPECT_EQ(NormalizePath("a/b"), "a/b");
}

TEST(PathsTest, AbsolutePathTakesRelativePathsAgainstTheBase) {
    EXPECT_EQ(AbsolutePath("/opt/pelk/", "www\\site\\"), "/opt/pelk/www/site/");
    EXPECT_EQ(AbsolutePath("/opt/pelk/", "../shared"), "/opt/shared");
    EXPECT_EQ(AbsolutePath("/opt/pelk/", "/srv/www"), "/srv/www");
    EXPECT_EQ(AbsolutePath("/opt/pelk/", "/opt/pelk/"), "/opt/pelk/");
    EXPECT_EQ(AbsolutePath("/opt/pelk/", "."), "/opt/pelk/");
}

TEST(PathsTest, ExtractFileNameTakesThePartAfterTheLastSeparatorOfEitherKind) {
    EXPECT_EQ(ExtractFileName("/opt/pelk/graphics\\banners\\Slide1.JPG"), "Slide1.JPG");
    EXPECT_EQ(ExtractFileName("graphics\\banners/slide.png"), "slide.png");
    EXPECT_EQ(ExtractFileName("slide.png"), "slide.png");
    EXPECT_EQ(ExtractFileName("graphics/"), "");
}

TEST(PathsTest, ResolveMatchesExistingComponentsWithoutRegardToCase) {
    TTempFolder root;
    root.MakeFolder("Debug");
    root.WriteFile("Graphics/Banners/slide3.jpg", "x");
    const std::string base = root.Path().string();

    const struct {
        const char* relative;
        const char* expected;
    } cases[] = {
        {"Debug", "Debug"},
        {"debug", "Debug"},
        {"DEBUG\\", "Debug/"},
        {"debug/new/file.log", "Debug/new/file.log"},
        {"Graphics/Banners/Slide3.JPG", "Graphics/Banners/slide3.jpg"},
        {"graphics\\BANNERS\\missing.png", "Graphics/Banners/missing.png"},
        {"Nothing/Here", "Nothing/Here"},
        {"Graphics/Banners/../BANNERS/Slide3.JPG", "Graphics/Banners/../Banners/slide3.jpg"},
        {"graphics/x/../Banners/slide3.jpg", "Graphics/x/../Banners/slide3.jpg"},
        {"Graphics//banners/", "Graphics/Banners/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolvePath(base, c.relative), base + "/" + c.expected) << c.relative;
    }
    EXPECT_EQ(ResolvePath(base + "/GRAPHICS/banners/SLIDE3.jpg"),
              base + "/Graphics/Banners/slide3.jpg");
    EXPECT_TRUE(FileExists(base + "/graphics/banners/Slide3.JPG"));
    EXPECT_FALSE(FileExists(base + "/graphics/banners"));
    EXPECT_TRUE(DirectoryExists(base + "\\GRAPHICS"));
}

TEST(PathsTest, ResolvePrefersTheFirstNameInListingOrder) {
    TTempFolder root;
    root.MakeFolder("debug");
    root.MakeFolder("Debug");
    EXPECT_EQ(ResolvePath(root.Path().string(), "DEBUG"), root.Path().string() + "/Debug");
}

TEST(PathsTest, AFolderIsListedAgainOnceItChanges) {
    namespace fs = std::filesystem;
    TTempFolder root;
    const std::string base = root.Path().string();
    root.WriteFile("pictures/Alpha.png", "x");
    // Settled long ago: its listing may be kept.
    fs::last_write_time(root.Path() / "pictures",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (int lookup = 0; lookup < 2; ++lookup) {
        EXPECT_EQ(ResolvePath(base, "PICTURES/alpha.PNG"), base + "/pictures/Alpha.png");
        EXPECT_EQ(ResolvePath(base, "pictures/BETA.png"), base + "/pictures/BETA.png");
    }

    root.WriteFile("pictures/beta.png", "x");
    EXPECT_EQ(ResolvePath(base, "pictures/BETA.png"), base + "/pictures/beta.png");
    fs::remove(root.Path() / "pictures/Alpha.png");
    EXPECT_EQ(ResolvePath(base, "pictures/alpha.PNG"), base + "/pictures/alpha.PNG");
    fs::remove_all(root.Path() / "pictures");
    EXPECT_EQ(ResolvePath(base, "PICTURES/beta.png"), base + "/PICTURES/beta.png");
}

TEST(PathsTest, ProgramFolders) {
    EXPECT_EQ(ExecutableFolder().back(), '/');
    setenv("PELK_HOME", "/srv/lane", 1);
    EXPECT_EQ(PelkProgramFolder(), "/srv/lane/");
    unsetenv("PELK_HOME");
    EXPECT_EQ(PelkProgramFolder(), ExecutableFolder());
    SetProgramFolder("/srv/lane");
    EXPECT_EQ(ProgramFolder(), "/srv/lane/");
}

}  // namespace
