#include "visibility_requester.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "host_test_support.h"
#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "standin_control.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pelk_test::PumpFor;
using pelk_test::PumpUntil;

// The duration passed as the last constructor argument of every requester this file builds.
constexpr auto Poll = 1ms;

// A requester over the stand-in host, on a clock that moves only when the test says so.
class VisibilityRequesterTest : public testing::Test {
  protected:
    VisibilityRequesterTest() {
        SetProgramFolder(FFolder.Folder());
        FHost.Reset();
        FSDK = FBinding.GetSDK();
        FSDK->RegisterCallbacks(FHandler);
    }
    ~VisibilityRequesterTest() override { FHost.Reset(); }

    // The getter reads FHandler.Visible on every call, so the requester sees each change the host
    // reports through the callbacks.
    std::unique_ptr<TVisibilityRequester> Requester(bool willHide) {
        return std::make_unique<TVisibilityRequester>(
            FSDK, willHide, [this] { return FHandler.Visible.load(); }, Poll);
    }

    // Starts a request whose result lands in FResult.
    void Start(TVisibilityRequester& requester, bool value) {
        ASSERT_TRUE(
            requester.ChangeVisibility(value, 3, [this](bool result) { FResult = result; }));
    }

    int Requests() const { return FHost.Count("RequestVisibility"); }
    // Pumps until at least count requests have arrived, then checks there are no more, so an early
    // extra retry is caught.
    void WaitForRequests(int count) {
        ASSERT_TRUE(PumpUntil([&] { return Requests() >= count; }));
        EXPECT_EQ(Requests(), count);
    }

    // Releases the writer before reading the ZuvDebug_ category from the temporary folder, so the
    // lines it wrote are closed out first.
    std::string DebugLog() {
        FLog.reset();
        return pelk_test::ReadLogCategory(FFolder, "ZuvDebug_");
    }

    pelk_test::TTempFolder FFolder;
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    // Starts at a fixed instant; only FClock.Advance moves the time the requester sees.
    TManualClock FClock{TDateTime{std::chrono::sys_days{2024y / 5 / 6}.time_since_epoch()}};
    // Declared after FClock, so it is built after the clock it installs and destroyed before it.
    TScopedClock FScope{FClock};
    const TStandInControl FHost{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
    TQuarnSDK* FSDK = nullptr;
    pelk_test::TVisibilityHandler FHandler;
    // Empty until a request's callback runs, then holds its result.
    std::optional<bool> FResult;
};

// The host refuses every time: three retries, each exactly 1000 ms of manual time after the
// previous answer, then the callback gets false and nothing more is sent.
TEST_F(VisibilityRequesterTest, AHostThatAlwaysRefusesIsAskedFourTimesASecondApart) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", false}}));
    auto requester = Requester(true);
    Start(*requester, false);
    EXPECT_EQ(Requests(), 0);  // the host is asked from the event loop
    WaitForRequests(1);
    // At 999 ms no retry has gone out, even after 20 ms of real pumping; the next 1 ms brings
    // exactly one.
    for (int asked = 1; asked < 4; ++asked) {
        FClock.Advance(999ms);
        PumpFor(20ms);
        EXPECT_EQ(Requests(), asked);
        FClock.Advance(1ms);
        WaitForRequests(asked + 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return FResult.has_value(); }));
    EXPECT_FALSE(*FResult);
    EXPECT_FALSE(requester->Busy());

    // Five more seconds bring no fifth request, so the requester stopped after its fourth refusal.
    FClock.Advance(5s);
    PumpFor(20ms);
    EXPECT_EQ(Requests(), 4);
    // The host was asked for the value passed to ChangeVisibility, false.
    EXPECT_EQ(FHost.LastCall("RequestVisibility"), json({{"Visible", false}}));
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Change visibility:False, WillHide:True, willrun:True"), std::string::npos);
    EXPECT_NE(log.find("Changed visibility:False, after 3 retries"), std::string::npos);
    // Visibility is still true at the exit, since a refusal never changes FHandler.Visible.
    EXPECT_NE(log.find("Exit. Visibility=True, after 0 ms"), std::string::npos);
}

// The host accepts at once, so there is no retry, but it never reports the change. The requester
// gives up at exactly 30000 ms of manual time and calls back with false.
TEST_F(VisibilityRequesterTest, AHostThatAcceptsButNeverReportsFailsAfterThirtySeconds) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", true}}));
    auto requester = Requester(true);
    Start(*requester, false);
    WaitForRequests(1);
    // One millisecond short of the limit: there is no result yet and the request is still Busy.
    FClock.Advance(29999ms);
    PumpFor(20ms);
    EXPECT_FALSE(FResult.has_value());
    EXPECT_TRUE(requester->Busy());

    FClock.Advance(1ms);
    ASSERT_TRUE(PumpUntil([&] { return FResult.has_value(); }));
    EXPECT_FALSE(*FResult);
    EXPECT_EQ(Requests(), 1);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Changed visibility:True, after 0 retries"), std::string::npos);
    EXPECT_NE(log.find("Exit. Visibility=True, after 30000 ms"), std::string::npos);
}

// The first answer is a refusal and the second an acceptance. With a report delay of 0, the
// accepted request ends as soon as the host's report turns FHandler.Visible false.
TEST_F(VisibilityRequesterTest, ARequestAcceptedOnRetryEndsWhenTheHostReportsIt) {
    ASSERT_TRUE(
        FHost.SetScript({{"RequestVisibility", {false, true}}, {"VisibilityReportDelayMs", 0}}));
    auto requester = Requester(true);
    Start(*requester, false);
    WaitForRequests(1);

    // One request at a time: another one is not started while this one is pending.
    bool secondDone = false;
    // A second ChangeVisibility while the first is Busy returns false, and its callback never
    // runs, as secondDone shows below.
    EXPECT_FALSE(requester->ChangeVisibility(true, 3, [&](bool) { secondDone = true; }));

    // One second after the refusal the retry goes out and is accepted.
    FClock.Advance(1s);
    WaitForRequests(2);
    ASSERT_TRUE(PumpUntil([&] { return FResult.has_value(); }));
    EXPECT_TRUE(*FResult);
    EXPECT_FALSE(FHandler.Visible);
    EXPECT_FALSE(secondDone);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Changed visibility:True, after 1 retries"), std::string::npos);
    EXPECT_NE(log.find("Exit. Visibility=False, after 0 ms"), std::string::npos);
}

// With willHide false, ChangeVisibility calls back with true before it returns and never asks the
// host, so FHandler.Visible stays true.
TEST_F(VisibilityRequesterTest, WithoutWillHideTheRequestSucceedsAtOnceWithoutAskingTheHost) {
    auto requester = Requester(false);
    ASSERT_TRUE(requester->ChangeVisibility(false, 3, [this](bool result) { FResult = result; }));
    ASSERT_TRUE(FResult.has_value());
    EXPECT_TRUE(*FResult);
    EXPECT_FALSE(requester->Busy());
    PumpFor(20ms);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(FHandler.Visible);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Change visibility:False, WillHide:False, willrun:True"), std::string::npos);
    EXPECT_NE(log.find("No quarnsupport exit succes"), std::string::npos);
}

// When the visibility already matches, or no SDK was given, the callback runs before
// ChangeVisibility returns. It gets true only if the current visibility equals the one asked for;
// for example, hiding while visible without a host gives false.
TEST_F(VisibilityRequesterTest, NothingToAskAnswersAtOnceWhetherTheVisibilityIsTheOneAskedFor) {
    struct TCase {
        const char* Name;
        bool WithHost;
        bool Visible;
        bool Value;
        bool Expected;
    };
    const TCase cases[] = {
        {"already visible", true, true, true, true},
        {"already hidden", true, false, false, true},
        {"no host, hide while visible", false, true, false, false},
        {"no host, show while visible", false, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FHandler.Visible = c.Visible;
        // Each case builds its own requester; a null SDK stands for no host.
        TVisibilityRequester requester(
            c.WithHost ? FSDK : nullptr, true, [this] { return FHandler.Visible.load(); }, Poll);
        FResult.reset();
        ASSERT_TRUE(
            requester.ChangeVisibility(c.Value, 3, [this](bool result) { FResult = result; }));
        ASSERT_TRUE(FResult.has_value());
        EXPECT_EQ(*FResult, c.Expected);
        EXPECT_FALSE(requester.Busy());
    }
    PumpFor(20ms);
    EXPECT_EQ(Requests(), 0);
    // None of the four cases writes a Change visibility line, unlike requests that reach the
    // willHide check or the host.
    EXPECT_EQ(DebugLog().find("Change visibility:"), std::string::npos);
}

// Destroying a requester whose request is pending calls its callback with false during the
// destructor.
TEST_F(VisibilityRequesterTest, APendingRequestFailsWhenTheRequesterGoesAway) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", true}}));
    auto requester = Requester(true);
    Start(*requester, false);
    WaitForRequests(1);
    requester.reset();
    ASSERT_TRUE(FResult.has_value());
    EXPECT_FALSE(*FResult);
}

}  // namespace
