/*
 * Checks the blackout window that a skin's SSV element sets up, as it stands for each time of one
 * fixed day on the manual clock. The tests cover windows that wrap over midnight, windows inside
 * the day and times the loader cannot use. They also cover a window written straight into the
 * fields the way a template does, and a later skin without a BlackOut element. The last test
 * checks that the screen is filled with the blackout colour only while the blackout is enabled.
 */
#include "blackout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "display_engine.h"
#include "drawing_test_support.h"
#include "ssv_engine.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace {

using drawing_test::ExpectFilledExactly;
using drawing_test::TDrawingTest;
using pelk_test::XmlElement;

class BlackOutTest : public TDrawingTest {
  protected:
    // Sets the test clock to this time of one fixed day, so NowIsBlackOut judges only the time of
    // day.
    void At(int hour, int minute, int second = 0) {
        FClock.SetNow(*TryEncodeDateTime({2026, 3, 9, hour, minute, second, 0}));
    }

    // The blackout as a skin with this SSV element leaves it, the skin loading's reset first.
    void LoadSkin(std::string_view ssvXml) {
        // The reset runs first, as in the skin loading. A fresh SSV engine and an empty area node
        // stand by because only the blackout's state is checked.
        ResetBlackOutForSkinLoad(FBlackOut);
        TSSVEngine ssvEngine;
        ReadSkinSSV(XmlElement(ssvXml), TXmlNode(), ssvEngine, FBlackOut);
    }

    TBlackOut FBlackOut;
};

TEST_F(BlackOutTest, ANewBlackOutIsOffAndNeverApplies) {
    EXPECT_FALSE(FBlackOut.Enabled);
    // All three strings are joined, so equality with "" means each of them is empty.
    EXPECT_EQ(FBlackOut.BlackOutStart + FBlackOut.BlackOutStop + FBlackOut.BOColor, "");
    At(0, 0);
    EXPECT_FALSE(FBlackOut.NowIsBlackOut());
}

TEST_F(BlackOutTest, AWindowOverMidnightHoldsFromItsStartToTheEndOfItsStopMinute) {
    LoadSkin(R"(<SSV><BlackOut Start="2200" Stop="0600" Color="10,20,30"/></SSV>)");
    ASSERT_TRUE(FBlackOut.Enabled);
    EXPECT_EQ(FBlackOut.BOColor, "10,20,30");
    // The start applies from its exact minute, 22:00:00. The stop covers its whole minute:
    // 06:00:59 is still dark and 06:01:00 is not.
    const struct {
        int hour;
        int minute;
        int second;
        bool blackout;
    } cases[] = {
        {21, 59, 59, false}, {22, 0, 0, true}, {0, 0, 0, true},  {5, 59, 0, true},
        {6, 0, 0, true},     {6, 0, 59, true}, {6, 1, 0, false}, {12, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                     std::to_string(c.second));
        At(c.hour, c.minute, c.second);
        EXPECT_EQ(FBlackOut.NowIsBlackOut(), c.blackout);
    }
}

TEST_F(BlackOutTest, AWindowWithinTheDayHoldsBetweenItsEnds) {
    // The lower-case element and attribute names are read like the capitalised ones. With no Color
    // attribute, BOColor stays empty.
    LoadSkin(R"(<SSV><blackout start="0100" stop="0600"/></SSV>)");
    const struct {
        int hour;
        int minute;
        bool blackout;
    } cases[] = {{0, 59, false}, {1, 0, true}, {6, 0, true}, {6, 1, false}, {23, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        At(c.hour, c.minute);
        EXPECT_EQ(FBlackOut.NowIsBlackOut(), c.blackout);
    }
    EXPECT_EQ(FBlackOut.BOColor, "");
}

TEST_F(BlackOutTest, UnusableTimesAndAMidnightStopDisableTheBlackOut) {
    const struct {
        const char* blackOut;
        bool enabled;
        const char* start;
        const char* stop;
    } cases[] = {
        {R"(<BlackOut Start="0800" Stop="0800"/>)", true, "0800", "0800"},
        {R"(<BlackOut Start="2200" Stop="0000"/>)", false, "2200", "0000"},
        {R"(<BlackOut Start="2200"/>)", false, "2200", "0000"},
        {R"(<BlackOut Start="2200" Stop="2500"/>)", false, "2200", "0000"},
        {R"(<BlackOut Start="1" Stop="0600"/>)", false, "9999", "0600"},
        {R"(<BlackOut Start="2a00" Stop="0600"/>)", false, "9999", "0600"},
        {R"(<BlackOut Stop="0600"/>)", false, "9999", "0600"},
        {R"(<BlackOut Start="08:30" Stop="1200"/>)", false, "9999", "1200"},
        {R"(<BlackOut Start="0830 and more" Stop="1200"/>)", true, "0830", "1200"},
        {R"(<BlackOut Start=" 830x" Stop="1200"/>)", true, "0830", "1200"},
        {R"(<BlackOut Start="1 30" Stop="1200"/>)", false, "9999", "1200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blackOut);
        LoadSkin(std::string("<SSV>") + c.blackOut + "</SSV>");
        EXPECT_EQ(FBlackOut.Enabled, c.enabled);
        EXPECT_EQ(FBlackOut.BlackOutStart, c.start);
        EXPECT_EQ(FBlackOut.BlackOutStop, c.stop);
        // Of these windows, only the enabled 0830 to 1200 ones are in force, and only at the
        // 08:30, 09:30 and 12:30-free hours 8 through 11; every other case is never in force at
        // any of the hours checked.
        for (const int hour : {0, 8, 9, 12, 23}) {
            At(hour, 30);
            // Start and stop both 0800 never apply, nor does a disabled window.
            EXPECT_EQ(FBlackOut.NowIsBlackOut(),
                      c.enabled && std::string(c.start) == "0830" && hour >= 8 && hour < 12)
                << hour;
        }
    }
}

TEST_F(BlackOutTest, AWindowWrittenByTheTemplateIsNormalisedOnlyAfterTheEqualityTest) {
    FBlackOut.Enabled = true;
    const struct {
        const char* start;
        const char* stop;
        bool atNoon;
        bool atThree;
    } cases[] = {
        // Different texts of one time: a window that wraps all the way round.
        {"0800", "0800x", true, true},
        {"0800", "0800", false, false},
        // An unusable start counts from midnight, an unusable stop runs to the day's end.
        {"abc", "0600", false, true},
        {"1300", "", false, false},
        {"1100", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.stop);
        // The fields are written directly, as the template does, with no skin reading to normalise
        // them first.
        FBlackOut.BlackOutStart = c.start;
        FBlackOut.BlackOutStop = c.stop;
        At(12, 0);
        EXPECT_EQ(FBlackOut.NowIsBlackOut(), c.atNoon);
        At(3, 0);
        EXPECT_EQ(FBlackOut.NowIsBlackOut(), c.atThree);
    }
}

TEST_F(BlackOutTest, ALaterSkinWithoutBlackOutKeepsItEnabledButNeverInForce) {
    LoadSkin(R"(<SSV><BlackOut Start="2200" Stop="0600" Color="1,2,3"/></SSV>)");
    // Loading a skin without BlackOut resets the window to 0000 to 0000 and the colour to "0,0,0",
    // but Enabled stays true from the earlier skin.
    LoadSkin("<SSV/>");
    EXPECT_TRUE(FBlackOut.Enabled);
    EXPECT_EQ(FBlackOut.BlackOutStart, "0000");
    EXPECT_EQ(FBlackOut.BlackOutStop, "0000");
    EXPECT_EQ(FBlackOut.BOColor, "0,0,0");
    for (const int hour : {0, 23}) {
        At(hour, 0);
        EXPECT_FALSE(FBlackOut.NowIsBlackOut()) << hour;
    }
    // The template still moves the window of a skin-enabled blackout.
    FBlackOut.BlackOutStart = "2200";
    FBlackOut.BlackOutStop = "0600";
    At(23, 0);
    EXPECT_TRUE(FBlackOut.NowIsBlackOut());
}

// DisplayAll leaves the canvas alone while the blackout is disabled and fills all of it with
// BOColor once it is enabled.
TEST_F(BlackOutTest, TheScreenIsFilledWithTheColourOnlyWhileEnabled) {
    TDisplayCanvas canvas(20, 10);
    TDisplayEngine engine;
    engine.Canvas = &canvas;
    engine.CanvasRect = {0, 0, 20, 10};
    FBlackOut.DisplayEngine = &engine;
    FBlackOut.BOColor = "0,0,255";

    canvas.FillRect(canvas.ClientRect(), clWhite);
    FBlackOut.DisplayAll();
    ExpectFilledExactly(canvas, canvas.ClientRect(), clWhite);

    FBlackOut.Enabled = true;
    FBlackOut.DisplayAll();
    // "0,0,255" lands in the high byte of the colour value, which the canvas tests name Blue.
    ExpectFilledExactly(canvas, canvas.ClientRect(), 0xFF0000);

    // A colour with only two parts fills the screen black.
    FBlackOut.BOColor = "0,0";
    FBlackOut.DisplayAll();
    ExpectFilledExactly(canvas, canvas.ClientRect(), clBlack);

    FBlackOut.DisplayEngine = nullptr;
    EXPECT_THROW(FBlackOut.DisplayAll(), std::logic_error);
}

}  // namespace
