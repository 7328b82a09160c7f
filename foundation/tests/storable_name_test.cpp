/*
 * Checks IsStorableName, which decides whether a received file name may be kept, against a table
 * of names and against the real name a TStagedFile gives its partial file. The second test ties
 * the two headers together: whatever staging name atomic writing uses must never pass as storable.
 */
#include "storable_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "atomic_file.h"
#include "temp_folder.h"

namespace {

TEST(StorableNameTest, NamesOfTheProgramsOwnFilesAreRefusedInAnyCase) {
    struct TCase {
        std::string Name;
        bool Storable;
    };
    // Refused shapes are the pending list name in any letter case, six digits plus a dash plus
    // eight or nine digits before .zip in any case, a leading dot, empty or all-blank names, and
    // control bytes. Any extra prefix or suffix makes a name storable again.
    const TCase cases[] = {
        {"pack.zip", true},
        {"dax2_pending.txt", false},
        {"DAX2_PENDING.TXT", false},
        {"dax2_pending.txt.bak", true},
        {"240101-12000001.zip", false},
        {"240101-120000123.ZIP", false},
        {"240101-1200001.zip", true},
        {"x240101-12000001.zip", true},
        {"240101-12000001.zip.bak", true},
        {"24010a-12000001.zip", true},
        {"240101_12000001.zip", true},
        {".received.zip.tmp-1-0", false},
        {".x", false},
        {".", false},
        {"..", false},
        {"", false},
        {" ", false},
        {"   ", false},
        {" a", true},
        {"bad\x01name.zip", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("\"" + c.Name + "\"");
        EXPECT_EQ(IsStorableName(c.Name), c.Storable);
    }
}

TEST(StorableNameTest, TheStagingNameOfAFileBeingWrittenIsRefused) {
    pelk_test::TTempFolder folder;
    TStagedFile staged((folder.Path() / "received.zip").string());
    staged.Write("partial");
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++seen;
        EXPECT_FALSE(IsStorableName(entry.path().filename().string())) << entry.path();
    }
    // Exactly one entry shows the loop really saw the partial file, so the refusal above was
    // actually checked.
    EXPECT_EQ(seen, 1);
}

}  // namespace
