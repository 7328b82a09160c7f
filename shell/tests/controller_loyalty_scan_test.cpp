// The controller's loyalty scan through the stand-in host, whose scanner the test scripts: the
// attempts, the code that runs the loyalty module, and "/scanFID" with and without a host that
// shows the display.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn_sdk_binding.h"
#include "standin_control.h"
#include "text_utils.h"
#include "web_module_fixture.h"

namespace {

using namespace std::chrono_literals;
using controller_test::ProcessEventsUntil;
using controller_test::WebModuleTest;
using json = nlohmann::json;
using Lines = std::vector<std::string>;

const json NoCode = {{"ScanSuccedeed", false}, {"ScanedContent", ""}};

// A successful scan carrying the content. Code("") succeeds but holds nothing, and the first test
// shows the controller keeps scanning after it.
json Code(const std::string& code) {
    return {{"ScanSuccedeed", true}, {"ScanedContent", code}};
}

// The loyalty module writes down the code of each run and its page.
class ControllerLoyaltyScanTest : public WebModuleTest {
  protected:
    ControllerLoyaltyScanTest() {
        FStandIn.Reset();
        WriteSettings("[FIDELITY_MODULE]\nmodule=mods/fid.sh\nhtmlPage=fidOut.html\n");
        WriteModule("fid.sh", R"(echo "$4" >> codes.txt; echo p > ../fidOut.html)");
    }
    ~ControllerLoyaltyScanTest() override {
        FContainer.reset();
        FStandIn.Reset();
    }

    // A controller with the host, or without one, that shows the display or not.
    void Start(bool withHost, bool visible, const json& scans) {
        // Each RequestScan call takes the next scripted answer. In the first test the third answer
        // succeeds, so "never" is not requested.
        ASSERT_TRUE(FStandIn.SetScript({{"RequestScan", scans}}));
        // A null host means the controller is created without one; the "no host" case expects no
        // scan attempt at all.
        FHost = withHost ? FBinding.GetSDK() : nullptr;
        Create();
        // Visibility is set on the container that Create has just made.
        Container().FQuarnVisible = visible;
    }

    // Removing empty pieces means the newline after each echoed code adds no entry.
    Lines Codes() {
        Lines codes = SplitString(pelk_test::ReadFile(FRoot / "mods/codes.txt"), '\n');
        std::erase(codes, "");
        return codes;
    }

    int Attempts() const { return FStandIn.Count("RequestScan"); }

    const TStandInControl FStandIn{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
};

// Worked trace: attempt 1 fails, attempt 2 succeeds but is empty, and attempt 3 reads 4711. The
// module then runs once with that code and scanning stops, leaving 3 attempts.
TEST_F(ControllerLoyaltyScanTest, TheFirstCodeTheScannerReadsRunsTheLoyaltyModuleOnce) {
    Start(true, true, {NoCode, Code(""), Code("4711"), Code("never")});
    pelk_test::WhilePumping([&] {
        Container().WaitForLoyaltyScan(5);
        return 0;
    });
    EXPECT_EQ(Attempts(), 3);
    EXPECT_EQ(FStandIn.LastCall("RequestScan"), json({{"Source", 2}}));
    EXPECT_EQ(Codes(), Lines{"4711"});
    EXPECT_EQ(Container().LastFIDScan, "4711");
    EXPECT_TRUE(Container().LastFIDScanOk);
    // The scanning flag is cleared once a code has been taken.
    EXPECT_FALSE(Container().FOnScan);
}

TEST_F(ControllerLoyaltyScanTest, WithoutACodeTheScanEndsAfterItsSecondsPausingBetweenAttempts) {
    // This scan runs on the real clock, so its 1 s time limit and the pauses between attempts pass
    // in real time.
    const TSystemClock realTime;
    const TScopedClock scoped(realTime);
    Start(true, true, NoCode);
    const auto start = std::chrono::steady_clock::now();
    // Atomic because the watch thread writes it and the test thread reads it afterwards.
    std::atomic<bool> scanningSeen{false};
    pelk_test::WhilePumping([&] {
        // Samples the flag 300 ms into the 1 s scan, while it should be running. The jthread joins
        // when the lambda ends.
        std::jthread watch([&] {
            std::this_thread::sleep_for(300ms);
            scanningSeen = Container().FOnScan.load();
        });
        Container().WaitForLoyaltyScan(1);
        return 0;
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 2s);
    // 8 to 12 attempts in 1 s means a pause of roughly 83 to 125 ms between attempts.
    EXPECT_GE(Attempts(), 8);
    EXPECT_LE(Attempts(), 12);
    EXPECT_TRUE(scanningSeen);
    EXPECT_FALSE(Container().FOnScan);
    // No code was ever read, so the module never ran and never created the file.
    EXPECT_FALSE(FileExists(FRoot / "mods/codes.txt"));
}

TEST_F(ControllerLoyaltyScanTest, TwoRequestsAtOnceRunOneScan) {
    Start(true, true, NoCode);
    std::string first;
    std::atomic<bool> firstDone{false};
    // The first request blocks for the whole scan, so it runs on its own thread.
    std::jthread scanner([&] {
        first = Container().WS_ScanLoyaltyCode({});
        firstDone = true;
    });
    // At least one attempt means the first scan is under way before the second request is made.
    ProcessEventsUntil([&] { return Attempts() > 0; }, 5s);
    ASSERT_TRUE(Container().FOnScan);
    // The second request finds the scan running and answers at once.
    EXPECT_EQ(pelk_test::WhilePumping([&] { return Container().WS_ScanLoyaltyCode({}); }),
              "Processed");
    EXPECT_FALSE(firstDone);
    // The route's scan lasts 10 s on the program's clock.
    FClock.Advance(10001ms);
    scanner.join();
    // The route answers "Processed" even when no code was read.
    EXPECT_EQ(first, "Processed");
    EXPECT_FALSE(Container().FOnScan);
}

TEST_F(ControllerLoyaltyScanTest, NoHostOrAHiddenDisplayScansNothing) {
    struct Case {
        const char* Name;
        bool WithHost;
        bool Visible;
    };
    for (const Case& c : {Case{"no host", false, true}, Case{"hidden", true, false}}) {
        SCOPED_TRACE(c.Name);
        // Reset on each pass so the attempt count starts at zero; Start then builds a new
        // controller.
        FStandIn.Reset();
        Start(c.WithHost, c.Visible, Code("4711"));
        EXPECT_EQ(pelk_test::WhilePumping([&] { return Container().WS_ScanLoyaltyCode({}); }),
                  "Processed");
        EXPECT_EQ(Attempts(), 0);
        EXPECT_FALSE(FileExists(FRoot / "mods/codes.txt"));
    }
}

// A code in the request runs the module first, with 123. The scan then reads 4711 on its first
// attempt and runs the module again.
TEST_F(ControllerLoyaltyScanTest, ARequestsCodeRunsTheModuleBeforeTheScan) {
    Start(true, true, Code("4711"));
    EXPECT_EQ(pelk_test::WhilePumping([&] { return Container().WS_ScanLoyaltyCode({"code=123"}); }),
              "Processed");
    EXPECT_EQ(Codes(), (Lines{"123", "4711"}));
    EXPECT_EQ(Attempts(), 1);
    EXPECT_EQ(Container().LastFIDScan, "4711");
}

}  // namespace
