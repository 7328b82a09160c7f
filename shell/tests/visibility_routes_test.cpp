#include "visibility_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host_test_support.h"
#include "log_file.h"
#include "paths.h"
#include "standin_control.h"
#include "temp_folder.h"
#include "visibility_requester.h"

namespace {

using namespace std::chrono_literals;

// The routes run on a thread of their own, as on a web connection, while this thread runs the
// GUI event loop; on the real clock.
class VisibilityRoutesTest : public testing::Test {
  protected:
    VisibilityRoutesTest() {
        SetProgramFolder(FFolder.Folder());
        FHost.Reset();
        FSDK = FBinding.GetSDK();
        FSDK->RegisterCallbacks(FHandler);
    }
    ~VisibilityRoutesTest() override { FHost.Reset(); }

    // willHide is always true here, so a needed change either goes to the host or fails without
    // one.
    std::unique_ptr<TVisibilityRequester> Requester(TQuarnSDK* sdk) {
        return std::make_unique<TVisibilityRequester>(
            sdk, true, [this] { return FHandler.Visible.load(); }, 1ms);
    }

    // WhilePumping runs the route on another thread and pumps here until it returns, since the
    // route waits on work done by this thread's event loop.
    static std::string Answer(std::string (*route)(TVisibilityRequester&),
                              TVisibilityRequester& requester) {
        return pelk_test::WhilePumping([&] { return route(requester); });
    }

    pelk_test::TTempFolder FFolder;
    TLogWriter FLog;
    const TStandInControl FHost{QUARN_STANDIN_LIBRARY};
    TQuarnSDKBinding FBinding{QUARN_STANDIN_LIBRARY};
    TQuarnSDK* FSDK = nullptr;
    pelk_test::TVisibilityHandler FHandler;
};

// Asking for the state already held answers without a host request, so only the two real changes
// reach the host. "Done" comes back only after the 10 ms delayed report has changed
// FHandler.Visible.
TEST_F(VisibilityRoutesTest, HideAndShowWaitForTheHostToReportTheChange) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", true}, {"VisibilityReportDelayMs", 10}}));
    auto requester = Requester(FSDK);

    EXPECT_EQ(Answer(WS_Show, *requester), "Already visible");
    EXPECT_EQ(Answer(WS_Hide, *requester), "Done");
    EXPECT_FALSE(FHandler.Visible);
    EXPECT_EQ(Answer(WS_Hide, *requester), "Already hidden");
    EXPECT_EQ(Answer(WS_Show, *requester), "Done");
    EXPECT_TRUE(FHandler.Visible);
    EXPECT_EQ(FHost.Count("RequestVisibility"), 2);
}

// While a request is pending, the route answers with its error without a new host request. Four
// refusals of one request also end in the error.
TEST_F(VisibilityRoutesTest, ARefusedOrBusyRequestAnswersWithTheError) {
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", true}}));
    auto requester = Requester(FSDK);
    // A request of the state machine waits for a report that never comes.
    ASSERT_TRUE(requester->ChangeVisibility(false, 3, {}));
    EXPECT_EQ(Answer(WS_Hide, *requester), "Error on hide");
    EXPECT_EQ(FHost.Count("RequestVisibility"), 1);
    requester.reset();

    FHandler.Visible = false;
    ASSERT_TRUE(FHost.SetScript({{"RequestVisibility", false}}));
    requester = Requester(FSDK);
    // Four refusals a second apart, then the error.
    EXPECT_EQ(Answer(WS_Show, *requester), "Error on show");
    // The count still holds the one request from the first requester, because SetScript does not
    // clear it; four refusals add 4.
    EXPECT_EQ(FHost.Count("RequestVisibility"), 1 + 4);
}

// Without an SDK, hiding while visible fails and leaves the handler visible, while showing needs
// nothing.
TEST_F(VisibilityRoutesTest, WithoutAHostHideFailsAndShowIsAlreadyDone) {
    auto requester = Requester(nullptr);
    EXPECT_EQ(Answer(WS_Hide, *requester), "Error on hide");
    EXPECT_TRUE(FHandler.Visible);
    EXPECT_EQ(Answer(WS_Show, *requester), "Already visible");
}

}  // namespace
