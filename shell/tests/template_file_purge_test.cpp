/*
 * Tests two cleanup routines against a scratch program folder. DeleteOverrideTemplateFiles removes
 * template XML files under data and writes one debug line. PurgeOldImageFiles deletes JPEG
 * pictures that a distinct-image list does not name. Each test writes files through the fixture,
 * runs one routine, then checks which paths survive and what the logs recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_attributes.h"
#include "program_site_fixture.h"
#include "template_file_purge.h"

namespace {

using namespace program_test;

// Adds only an existence check for a path relative to the fixture's root folder.
class TemplateFilePurgeTest : public ProgramSiteTest {
  protected:
    bool Exists(std::string_view relative) const {
        return std::filesystem::exists(FRoot / relative);
    }
};

// Only files in data whose whole name matches the template pattern are removed, in any letter case
// and even when read-only; a trailing .bak, another name or the root folder keeps a file.
TEST_F(TemplateFilePurgeTest, OverrideTemplateFilesAreDeleted) {
    Write("data/template_1.xml", "<Template/>");
    Write("data/TEMPLATE_22.XML", "<Template/>");
    Write("data/template_3.xml.bak", "<Template/>");
    Write("data/program.xml", "<Program/>");
    Write("template_4.xml", "<Template/>");
    FileSetAttr(FRoot / "data/template_1.xml", faReadOnly);

    DeleteOverrideTemplateFiles(ControllerLog());
    EXPECT_FALSE(Exists("data/template_1.xml"));
    EXPECT_FALSE(Exists("data/TEMPLATE_22.XML"));
    EXPECT_TRUE(Exists("data/template_3.xml.bak"));
    EXPECT_TRUE(Exists("data/program.xml"));
    EXPECT_TRUE(Exists("template_4.xml"));
    EXPECT_EQ(FDebugLines, (std::vector<TDebugLine>{{1, "Deleting all templates override files"}}));
}

// Image entries match in any case of element, attribute and file name, and an Other element
// protects nothing. Only JPEG files directly in graphics are candidates: a PNG, a folder named
// like a JPEG and files in subfolders all stay.
TEST_F(TemplateFilePurgeTest, UnlistedJpegPicturesArePurged) {
    Write("data/distinct_library.xml",
          R"(<Images><Image filename="burger.jpg"/><!-- kept --><image FileName="Slide.JPG"/>
             <Other filename="old.jpg"/></Images>)");
    for (const char* file :
         {"graphics/BURGER.JPG", "graphics/slide.jpg", "graphics/old.jpg", "graphics/Old2.JPG",
          "graphics/old.png", "graphics/banners/old.jpg", "graphics/items/old.jpg"}) {
        Write(file, "picture");
    }
    FRoot.MakeFolder("graphics/folder.jpg");

    PurgeOldImageFiles();
    EXPECT_TRUE(Exists("graphics/BURGER.JPG"));
    EXPECT_TRUE(Exists("graphics/slide.jpg"));
    EXPECT_FALSE(Exists("graphics/old.jpg"));
    EXPECT_FALSE(Exists("graphics/Old2.JPG"));
    EXPECT_TRUE(Exists("graphics/old.png"));
    EXPECT_TRUE(Exists("graphics/folder.jpg"));
    EXPECT_TRUE(Exists("graphics/banners/old.jpg"));
    // Without its list the items folder is left alone.
    EXPECT_TRUE(Exists("graphics/items/old.jpg"));

    // One heading line, then each deleted file with its full path.
    EXPECT_EQ(LogLines("ZuvDebug_"), (std::vector<std::string>{
                                         "Purging all unneeded files:",
                                         "  Deleting [" + (FRoot / "graphics/old.jpg") + "]",
                                         "  Deleting [" + (FRoot / "graphics/Old2.JPG") + "]",
                                     }));
}

// The Image element is never closed, so the list does not load and nothing in the items folder is
// deleted.
TEST_F(TemplateFilePurgeTest, AListThatDoesNotLoadPurgesNothing) {
    Write("data/distinct_itemsgraphics.xml", "<Images><Image filename=\"a.jpg\"></Images>");
    Write("graphics/items/b.jpg", "picture");
    PurgeOldImageFiles();
    EXPECT_TRUE(Exists("graphics/items/b.jpg"));
}

}  // namespace
