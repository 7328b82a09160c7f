// The controller's NewPOS 3 register over the real messaging layer, bound from the site's
// program folder. A cancel after midnight runs the day-change reload while the listener is
// still handing that very message on, and the reload closes and reopens the adapter that raised
// the cancel. Multicast runs only in a private network (scripts/private_network).

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "adapter_qov.h"
#include "controller_fixture.h"
#include "log_files.h"
#include "log_lines.h"
#include "newpos3_listener.h"
#include "private_network.h"
#include "sample_site.h"
#include "screen_controller.h"

namespace {

using namespace std::chrono_literals;
using controller_test::ControllerTest;
using controller_test::ProcessEventsUntil;

constexpr const char* Response =
    "response: <RESPONSE><PARAMETER name=\"command\" value=\"1\"/><PARAMETER name=\"type\" "
    "value=\"cash\"/><PARAMETER name=\"date\" value=\"20040526\"/><PARAMETER name=\"posId\" "
    "value=\"POS00000004\"/></RESPONSE>\n";
constexpr const char* Initializing =
    " Initializing first adapter on  231.0.0.233:6666  cmd :LANE1 - 6 ...";

// The sample site with the messaging library beside it and one NewPOS 3 register as its only
// POS, checked every 50 ms. The library is bound at the program's first use of it: the
// controller's creation in the site's program folder.
class Newpos3ReentranceTest : public ControllerTest {
  protected:
    void SetUp() override {
        if (!pelk_test::InPrivateNetwork())
            GTEST_SKIP() << "not in a private network";
        pelk_test::CopySampleSite(FRoot, true);
        std::filesystem::copy_file(NPRE_LIBRARY, FRoot / "libnpre.so");
        FRoot.WriteFile("data/posadaptors.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<POS ItemsHidingPolicy="1">
  <NewPOS CheckInterval="50">
    <Register Command="6" Resource="LANE1"/>
    <Price Divisor="100" Decimals="2"/>
  </NewPOS>
</POS>)");
        WriteSettings(pelk_test::ReadFile(FRoot / "plq.ini"));
    }

    // The demo's burger and menu order with the event, sent by pos_sim --np3 while this thread
    // runs its events; what pos_sim printed.
    std::string SendOrder(int event) {
        QProcess sim;
        sim.start(POS_SIM, QStringList{"--np3", "--resource", "LANE1", "--command", "6", "--order",
                                       PELK_DEMO_ORDERS_DIR "/2_burger_menu.json", "--event",
                                       QString::number(event), "--wait", "5000"});
        ProcessEventsUntil([&] { return sim.state() == QProcess::NotRunning; }, 10s);
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 0);
        return sim.readAllStandardOutput().toStdString();
    }

    // The texts of the category's lines of every day. Stops the log writer.
    std::vector<std::string> LogTexts(std::string_view category) {
        FWriter.reset();
        std::vector<std::string> texts;
        for (const std::string& line :
             pelk_test::SplitLogLines(pelk_test::ReadLogCategory(FRoot, category)))
            texts.push_back(line.substr(line.find("] ") + 2));
        return texts;
    }
};

TEST_F(Newpos3ReentranceTest, ACancelAfterMidnightReopensItsOwnAdapterAndTheNextOrderShows) {
    TZQ_Container& container = Create();
    container.LoadProgram(FRoot / "data/program.xml");
    container.LoadGlobalPLQItems();
    container.setState(plq_SSV);
    ASSERT_TRUE(container.NPListener(0).Enabled()) << container.NPListener(0).LastErrorMessage;
    ASSERT_TRUE(container.QovAdapter(0).Enabled());

    EXPECT_EQ(SendOrder(1), Response);
    ProcessEventsUntil([&] { return container.GetState() == plq_Order; }, 2s);
    ASSERT_EQ(container.GetState(), plq_Order);

    FClock.SetNow(*TryEncodeDateTime({2026, 3, 10, 0, 0, 30, 0}));
    EXPECT_EQ(SendOrder(4), Response);
    ProcessEventsUntil([&] { return container.GetState() == plq_SSV; }, 2s);
    ASSERT_EQ(container.GetState(), plq_SSV);
    EXPECT_EQ(container.LastDateSkinChanged, FClock.Now()) << "the day-change reload ran";
    EXPECT_TRUE(container.NPListener(0).Enabled());
    EXPECT_TRUE(container.QovAdapter(0).Enabled());

    // The reopened adapter takes the register's next order.
    EXPECT_EQ(SendOrder(1), Response);
    ProcessEventsUntil([&] { return container.GetState() == plq_Order; }, 2s);
    EXPECT_EQ(container.GetState(), plq_Order);
    EXPECT_FALSE(Engine().Order().empty());

    const std::vector<std::string> lines = LogTexts("ZuvDebug_");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Day changed applied."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Initializing), 2);
    EXPECT_EQ(LogTexts("Errors_"), std::vector<std::string>{});
}

}  // namespace
