// The minute handler's package step: the descriptor that the copy from the share brought is
// applied, or the copy is resumed, only in the blackout or the slide show.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "package_copy_thread.h"
#include "package_update_settings.h"
#include "scoped_share_root.h"
#include "screen_controller.h"
#include "test_zip.h"

namespace {

using controller_test::ControllerTest;
using Lines = std::vector<std::string>;

// The smallest program the container starts with: one default template whose all-day daypart shows
// a single slide, and one default skin.
constexpr std::string_view Program = R"(<Group>
  <Templates>
    <Template ID="4" isdefault="1">
      <Dayparts>
        <Daypart ID="1" timestart="0000" timestop="2359">
          <SSVImages><Image filename="slide.jpg"/></SSVImages>
        </Daypart>
      </Dayparts>
    </Template>
  </Templates>
  <Skins><Skin id="7" isdefault="1"/></Skins>
</Group>)";

class PackageMinuteTest : public ControllerTest {
  protected:
    // Package update settings are set through a free function, not the fixture, so they are
    // cleared here and again in the destructor. This keeps a share path from one test out of the
    // next.
    PackageMinuteTest() {
        SetPackageUpdateSettings({});
        FRoot.WriteFile("data/program.xml", Program);
        FRoot.WriteFile("skins/skin_7/config.xml", "<Skin/>");
        FRoot.WriteFile("graphics/banners/slide.jpg", "");
    }
    ~PackageMinuteTest() override {
        // The container goes before the settings are cleared, so it never runs with settings
        // changed under it.
        FContainer.reset();
        SetPackageUpdateSettings({});
    }

    // A descriptor to be applied now, with its package, as the copy leaves them.
    void WriteCopiedPackage() {
        // The package is named relative to the descriptor, and both sit in the program folder as a
        // finished copy leaves them.
        FRoot.WriteFile("zupdate.xml", R"(<zupdate><Package Filename="pkg.zip"/></zupdate>)");
        pelk_test::WriteTestZip(FRoot / "pkg.zip",
                                {pelk_test::ZipFile("data/new.txt", "new", ZIP_CM_DEFLATE)});
    }

    // A descriptor still in the program folder is one not yet applied.
    bool DescriptorWaits() const { return std::filesystem::exists(FRoot / "zupdate.xml"); }

    // The share \\127.0.0.1\pkg\ as the package path; its folder below the program folder.
    static constexpr const char* SharedFolder = "shares/127.0.0.1/pkg/";
    std::string UseShare() {
        // Held in an optional, so only tests that call UseShare map the share onto a folder; the
        // mapping lasts until the fixture ends.
        FShareRoot.emplace(FRoot / "shares");
        WriteSettings("[PACKAGEUPDATE]\r\nPackagePath=\\\\127.0.0.1\\pkg\\\r\n");
        // The settings file is read back into the package settings, so the new path applies before
        // the container is created.
        LoadPackageUpdateSettings(*FSettings);
        FRoot.MakeFolder(SharedFolder);
        return SharedFolder;
    }

    // A descriptor and its package on the share, the package bringing "data/<content>.txt".
    void WriteSharedPackage(const std::string& share, const std::string& content) const {
        FRoot.WriteFile(share + "zupdate.xml",
                        R"(<zupdate><Package Filename="zz_pkg.zip"/></zupdate>)");
        pelk_test::WriteTestZip(
            FRoot / (share + "zz_pkg.zip"),
            {pelk_test::ZipFile("data/" + content + ".txt", content, ZIP_CM_DEFLATE)});
    }

    // The next minute in the slide show; a copy it resumed runs to its end, the program clock
    // moving on while the copy waits on it.
    void NextMinute(TZQ_Container& container) {
        FClock.Advance(std::chrono::minutes(1));
        container.EveryMinuteHandler();
        TPackageCopyThread& copy = *container.PackageCopyThread();
        // Up to 500 looks. Each one moves the clock on by the restart delay, so a copy waiting to
        // retry can go on, and pumps events for 10 ms until the copy suspends again. If it has not
        // suspended after all 500, the assertion fails.
        for (int look = 0; look < 500 && !copy.Suspended(); ++look) {
            FClock.Advance(TPackageCopyThread::RestartDelay);
            controller_test::ProcessEventsUntil([&] { return copy.Suspended(); },
                                                std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(copy.Suspended());
    }

    // Counts lines by prefix, for log codes that are followed by varying text.
    static long CountStarting(const Lines& lines, std::string_view start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    }

    std::optional<pelk_test::TScopedShareRoot> FShareRoot;
};

TEST_F(PackageMinuteTest, InTheSlideShowACopiedDescriptorIsApplied) {
    WriteCopiedPackage();
    TZQ_Container& container = Create();
    // A copy thread exists from the start and begins suspended.
    ASSERT_NE(container.PackageCopyThread(), nullptr);
    EXPECT_TRUE(container.PackageCopyThread()->Suspended());
    container.setState(plq_SSV);

    container.EveryMinuteHandler();

    EXPECT_EQ(pelk_test::ReadFile(FRoot / "data/new.txt"), "new");
    EXPECT_FALSE(DescriptorWaits());
    // A minute that applies a descriptor does not also resume the copy.
    EXPECT_TRUE(container.PackageCopyThread()->Suspended()) << "not resumed at this minute";
    EXPECT_FALSE(container.inside_minutehandler);
    const Lines zupdate = LogLines("zupdate");
    EXPECT_EQ(zupdate.front(), "100 Start Package Update");
    EXPECT_TRUE(Contains(zupdate, "400 All files copied successfully"));
    EXPECT_EQ(zupdate.back(), "199 Package Update End");
    // Only these four debug lines are kept, so their relative order is checked whatever else the
    // minute logs between them.
    Lines steps;
    for (const std::string& line : LogLines("ZuvDebug_")) {
        if (line == "Start package update" || line == "End package update" ||
            line == "Package Update applied" || line == "End Minute Handler")
            steps.push_back(line);
    }
    EXPECT_EQ(steps, (Lines{"Start package update", "End package update", "Package Update applied",
                            "End Minute Handler"}));
}

TEST_F(PackageMinuteTest, WithoutADescriptorTheCopyIsResumed) {
    // An empty package path lets the resumed copy fail at once, with a single line naming the
    // folder "\".
    WriteSettings("[PACKAGEUPDATE]\r\nPackagePath=\r\n");
    LoadPackageUpdateSettings(*FSettings);
    TZQ_Container& container = Create();
    // The container starts in the blackout, one of the two states in which the package step runs.
    ASSERT_EQ(container.GetState(), plq_Blackout);

    container.EveryMinuteHandler();

    // The minute handler only resumes the copy, so the test waits up to 5 s for it to finish and
    // suspend again.
    controller_test::ProcessEventsUntil([&] { return container.PackageCopyThread()->Suspended(); },
                                        std::chrono::milliseconds(5000));
    EXPECT_EQ(LogLines("zupdate"), Lines{"QKT package copy ERROR - no access to folder \\"});
}

// The share's descriptor comes before a folder that cannot be made in the program folder.
TEST_F(PackageMinuteTest, ACopyThatFailsIsResumedEachMinuteAndItsPackageAppliedOnceItSucceeds) {
    const std::string share = UseShare();
    WriteSharedPackage(share, "new");
    // The share has a folder zv_block, but the program folder has a file of that name, so making
    // the folder fails.
    FRoot.WriteFile(share + "zv_block/b.txt", "b");
    FRoot.WriteFile("zv_block", "a file where the share has a folder");
    TZQ_Container& container = Create();
    container.setState(plq_SSV);

    for (int minute = 1; minute <= 3; ++minute) {
        SCOPED_TRACE(minute);
        NextMinute(container);
        // While the copy fails, no descriptor appears in the program folder.
        EXPECT_FALSE(DescriptorWaits());
    }
    // With the blocking file gone, the next minute's copy succeeds and leaves the descriptor. The
    // minute after that applies it, since a descriptor is applied rather than the copy resumed.
    std::filesystem::remove(FRoot / "zv_block");
    NextMinute(container);
    EXPECT_TRUE(DescriptorWaits());
    NextMinute(container);
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "data/new.txt"), "new");
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "zv_block/b.txt"), "b");
    EXPECT_FALSE(DescriptorWaits());

    const Lines zupdate = LogLines("zupdate");
    // Three failed minutes give three ForceDirectories errors, then exactly one successful copy,
    // and no 80x line because the package itself never failed.
    EXPECT_EQ(CountOf(zupdate, "404 QKT Error in ForceDirectories"), 3u);
    EXPECT_EQ(CountOf(zupdate, "400 QKT All files copied successfully"), 1u);
    EXPECT_EQ(CountStarting(zupdate, "80"), 0);
    EXPECT_TRUE(Contains(zupdate, "400 All files copied successfully"));
}

TEST_F(PackageMinuteTest, ADescriptorThatLeadsNowhereIsHeldAndTheCopyResumed) {
    const std::string share = UseShare();
    // The descriptor names a package that does not exist, so each attempt to apply it fails.
    FRoot.WriteFile("zupdate.xml", R"(<zupdate><Package Filename="missing.zip"/></zupdate>)");
    TZQ_Container& container = Create();
    container.setState(plq_SSV);

    for (int minute = 1; minute <= 5; ++minute) {
        SCOPED_TRACE(minute);
        // The descriptor is still in place before each of the five minutes.
        EXPECT_TRUE(DescriptorWaits());
        NextMinute(container);
    }
    // After five failures the descriptor no longer waits in the program folder; the log calls it
    // held. Later minutes resume the copy instead.
    EXPECT_FALSE(DescriptorWaits());
    WriteSharedPackage(share, "fetched");
    // The new package on the share is copied one minute and applied the next.
    NextMinute(container);
    EXPECT_TRUE(DescriptorWaits());
    NextMinute(container);
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "data/fetched.txt"), "fetched");
    EXPECT_FALSE(DescriptorWaits());

    const Lines zupdate = LogLines("zupdate");
    // Five 803 failures, with the held message logged once after the fifth.
    EXPECT_EQ(CountStarting(zupdate, "803 "), 5);
    EXPECT_EQ(CountStarting(zupdate, "Descriptor held after 5 failed updates: 803 "), 1);
    EXPECT_EQ(CountOf(zupdate, "400 QKT All files copied successfully"), 1u);
    EXPECT_TRUE(Contains(zupdate, "400 All files copied successfully"));
}

TEST_F(PackageMinuteTest, OutsideTheBlackoutAndTheSlideShowNothingHappens) {
    WriteCopiedPackage();
    TZQ_Container& container = Create();
    // Order, end screen and car detected are the states outside the blackout and slide show. In
    // each of them the descriptor stays and the copy is not resumed.
    for (const TPELK_State state : {plq_Order, plq_EndScreen, plq_CarDetected}) {
        SCOPED_TRACE(PELKStateName(state));
        container.setState(state);
        container.EveryMinuteHandler();
        EXPECT_TRUE(DescriptorWaits());
        EXPECT_TRUE(container.PackageCopyThread()->Suspended());
    }
    EXPECT_FALSE(Contains(LogLines("ZuvDebug_"), "Start package update"));
}

TEST_F(PackageMinuteTest, WithTheHostLibraryThereIsNoCopyAndNoPackageStep) {
    WriteCopiedPackage();
    // With the host library present the container makes no copy thread. Even in the slide show the
    // descriptor is left alone and no package update starts.
    FHostLibraryPresent = true;
    TZQ_Container& container = Create();
    EXPECT_EQ(container.PackageCopyThread(), nullptr);
    container.setState(plq_SSV);
    container.EveryMinuteHandler();
    EXPECT_TRUE(DescriptorWaits());
    EXPECT_FALSE(Contains(LogLines("ZuvDebug_"), "Start package update"));
}

}  // namespace
