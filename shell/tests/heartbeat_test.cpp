/*
 * Tests the controller's heartbeat. A TssSimpleIPC watcher on the "VORQ_ZUV_IPC" channel records
 * every binary message it receives. Beat raises one heartbeat timer event and then processes
 * events for 30 ms so the message can arrive. The tests check that a 16-byte status record is sent
 * on every fifth event, that it carries the first start and the last order event, and that a
 * controller without a channel keeps running and sends nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "byte_order.h"
#include "controller_fixture.h"
#include "private_runtime.h"
#include "screen_controller.h"
#include "simple_ipc.h"

namespace {

using namespace std::chrono_literals;
using controller_test::At;
using controller_test::ControllerTest;
using controller_test::ProcessEventsUntil;

struct TRecord {
    std::size_t Size;
    double FirstStart;
    double LastInput;
};

// A watcher on the display's channel, in a runtime folder of the test's own.
class HeartbeatTest : public ControllerTest {
  protected:
    HeartbeatTest() {
        FWatcher.SetOnBinMsgRecieved([this](void*, const void* data, std::size_t count) {
            const std::string_view bytes(static_cast<const char*>(data), count);
            // Only 16-byte messages are decoded: bytes 0–7 become FirstStart and bytes 8–15 become
            // LastInput, both little-endian doubles. Other sizes are kept with zeros so that the
            // Size check catches them.
            FRecords.push_back({count, count == 16 ? ReadDoubleLE(bytes, 0) : 0.0,
                                count == 16 ? ReadDoubleLE(bytes, 8) : 0.0});
        });
    }

    // One heartbeat timer event, then what reached the watcher meanwhile.
    void Beat() {
        Container().SendHeartbeat();
        // The predicate is never true, so events are processed for the full 30 ms.
        ProcessEventsUntil([] { return false; }, 30ms);
    }

    // FRuntime is declared before FWatcher, so the runtime folder is set up before the watcher is
    // constructed.
    const pelk_test::TPrivateRuntimeFolder FRuntime;
    TssSimpleIPC FWatcher{std::string("VORQ_ZUV_IPC")};
    std::vector<TRecord> FRecords;
};

TEST_F(HeartbeatTest, EveryFifthTimerEventSendsTheStatusRecord) {
    Create();
    const double built = DateTimeToDays(At(10, 0, 30));
    std::vector<int> recordsAfter;
    for (int call = 1; call <= 10; ++call) {
        Beat();
        recordsAfter.push_back(static_cast<int>(FRecords.size()));
    }
    // The count rises only after calls 5 and 10, so one record is sent per five timer events.
    EXPECT_EQ(recordsAfter, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(Container().Tag, 0);
    for (const TRecord& record : FRecords) {
        EXPECT_EQ(record.Size, 16u);
        EXPECT_EQ(record.FirstStart, built);
        EXPECT_EQ(record.LastInput, built);
    }
}

TEST_F(HeartbeatTest, TheRecordCarriesTheLastOrderEvent) {
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    FClock.SetNow(At(10, 4, 12));
    // The dtNewpos6 order event at 10:04:12 becomes LastInput, while FirstStart stays at the
    // 10:00:30 start-up.
    container.DoOnOrderChange(nullptr, {}, "", "", "", "", "", "", dtNewpos6);
    for (int call = 0; call < 5; ++call)
        Beat();
    ASSERT_EQ(FRecords.size(), 1u);
    EXPECT_EQ(FRecords[0].FirstStart, DateTimeToDays(At(10, 0, 30)));
    EXPECT_EQ(FRecords[0].LastInput, DateTimeToDays(At(10, 4, 12)));
}

TEST_F(HeartbeatTest, AControllerWithoutAChannelRunsAndSendsNothing) {
    // A runtime folder that is a file: no channel folder can be made below it.
    setenv("XDG_RUNTIME_DIR", FRuntime.Folder().WriteFile("file", "").c_str(), 1);
    TZQ_Container& container = Create();
    container.setState(plq_SSV);
    Tick(3);
    for (int call = 0; call < 10; ++call)
        Beat();
    // Without a channel the controller still reaches and keeps plq_SSV, and the watcher receives
    // nothing.
    EXPECT_EQ(container.GetState(), plq_SSV);
    EXPECT_TRUE(FRecords.empty());
}

}  // namespace
