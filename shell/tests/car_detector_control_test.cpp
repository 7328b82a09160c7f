/*
 * Tests the controller's car detector: how the [CAR PRESENCE] settings build it, the delay between
 * a line change and the screen change, switching it off and on, and its member in the settings
 * broadcast. Each test writes the settings, builds the container through the fixture and drives a
 * scripted serial port by answering its requests and feeding it line readings. The fixture's web
 * server, on a loopback port of its own, serves both the HTTP routes and the websocket that
 * Broadcasts reads. FPort is set only when the factory runs, so a null FPort after Create shows
 * that no port was made.
 */
#include "controller_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "com_car_detector.h"
#include "event_pump.h"
#include "pelk_types.h"
#include "scripted_serial_line_port.h"
#include "web_client.h"
#include "web_server.h"

namespace controller_test {
namespace {

using pelk_test::TScriptedSerialLinePort;
using pelk_test::TWebSocketClient;

// A controller whose car detector gets a scripted port, with the web server running on a
// loopback port of its own, where the controller's routes answer; its settings broadcast carries
// the detector's member.
class CarDetectorControlTest : public ControllerTest {
  protected:
    // The factory is installed before any Create, so every detector built here gets a fresh
    // scripted port; FRequestsThrow is read when the factory runs, so a test sets it before
    // Create.
    CarDetectorControlTest() {
        SetSerialLinePortFactory([this] {
            auto port = std::make_unique<TScriptedSerialLinePort>(
                std::vector<TSerialPortListing>{{"ttyS1", "/dev/ttyS1"}}, FRequestsThrow);
            FPort = port.get();
            return port;
        });
        FServer.SetActive(true);
        SetWebUiHttpServer(&FServer);
    }

    // The container goes first, while the web server and port factory it uses still exist; only
    // then are they withdrawn.
    ~CarDetectorControlTest() override {
        FContainer.reset();
        SetWebUiHttpServer(nullptr);
        FServer.SetActive(false);
        SetSerialLinePortFactory({});
    }

    // ("true", 2) gives "[CAR
    // PRESENCE]\nActive=true\nPort=ttyS1\nSlideToShow=car.jpg\nSwitch=2\n".
    void WriteCarSettings(std::string_view active, int carSwitch) {
        WriteSettings("[CAR PRESENCE]\nActive=" + std::string(active) +
                      "\nPort=ttyS1\nSlideToShow=car.jpg\nSwitch=" + std::to_string(carSwitch) +
                      "\n");
    }

    // Built with the detector's port open and its first reading (every line low) taken.
    TComCarDetector& CreateWithOpenDetector(int carSwitch) {
        WriteCarSettings("true", carSwitch);
        Create();
        // The open must be answered before any reading counts; the all-low reading is the baseline
        // that later readings change from.
        FPort->Answer(TSerialRequest::Open, true);
        FPort->Reading(false, false, false);
        return *Container().CarDetector();
    }

    // The settings messages that reach a client; each one's "CarDetector" member.
    std::vector<nlohmann::json> Broadcasts(TWebSocketClient& client) {
        std::vector<nlohmann::json> members;
        for (;;) {
            // Reading stops after 300 ms without a text frame. Each frame is a JSON array whose
            // first element's "response" is itself JSON text, and a settings message without
            // CarDetector adds null.
            const TWebSocketClient::TFrame frame = client.Read(std::chrono::milliseconds(300));
            if (frame.Status != TWebSocketClient::TStatus::Text)
                return members;
            const nlohmann::json answer = nlohmann::json::parse(frame.Text);
            const nlohmann::json settings =
                nlohmann::json::parse(answer.at(0).at("response").get<std::string>());
            members.push_back(settings.value("CarDetector", nlohmann::json()));
        }
    }

    std::uint16_t WebPort() const { return static_cast<std::uint16_t>(FServer.BoundPort()); }

    // The request, sent while this thread runs the GUI's events.
    pelk_test::THttpReply Get(const std::string& target) {
        // The request blocks, so GUI events are pumped meanwhile; the server runs on this thread
        // and could not answer otherwise.
        return pelk_test::WhilePumping(
            [&] { return pelk_test::HttpRequest(WebPort(), "GET", target); });
    }

    // Port 0 lets the server take any free port; WebPort reads back the one it bound.
    TWebUiHttpServer FServer{0};
    TScriptedSerialLinePort* FPort = nullptr;
    bool FRequestsThrow = false;
};

TEST_F(CarDetectorControlTest, ConstructionMakesAndOpensTheDetectorOnlyWhenActive) {
    const std::filesystem::path slide = BannerFilePath("car.jpg");
    std::filesystem::create_directories(slide.parent_path());
    std::ofstream(slide) << "picture";
    // "TRUE" in capitals still makes the detector active; the 500 ms delay below is what these
    // settings, which name none, yield.
    WriteCarSettings("TRUE", 1);
    Create();
    ASSERT_NE(Container().CarDetector(), nullptr);
    EXPECT_EQ(Container().CarDetector()->Port(), "ttyS1");
    EXPECT_EQ(Container().CarDetector()->DelayNotifyInterval(), 500);
    EXPECT_EQ(Container().SSVEngine().FCarPresenceSlide, "car.jpg");
    ASSERT_EQ(FPort->Requests.size(), 1u);
    EXPECT_EQ(FPort->Requests[0].first, TSerialRequest::Open);
    EXPECT_EQ(FPort->Requests[0].second, "/dev/ttyS1");

    // Second half: inactive settings build neither detector nor port, and turning it on later
    // still adds no CarDetector member.
    FContainer.reset();
    FPort = nullptr;
    WriteCarSettings("false", 1);
    Create();
    EXPECT_EQ(Container().CarDetector(), nullptr);
    EXPECT_EQ(FPort, nullptr);
    Container().SetCarDetectorActive(true);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    Container().AddCarDetectorMember(settings);
    EXPECT_FALSE(settings.contains("CarDetector"));
}

TEST_F(CarDetectorControlTest, APortThatThrowsLeavesTheControllerBuilt) {
    // Every port request throws, yet Create completes and the state still changes on request.
    FRequestsThrow = true;
    WriteCarSettings("true", 1);
    Create();
    EXPECT_EQ(Container().GetState(), plq_Blackout);
    Container().setState(plq_SSV);
    EXPECT_EQ(Container().GetState(), plq_SSV);
}

TEST_F(CarDetectorControlTest, ALineChangeReachesTheScreenWhenTheDelayEnds) {
    struct TCarCase {
        const char* Name;
        int Switch;
        TPELK_State Start;
        // CTS, DSR each after the baseline; the delay's event follows each one.
        std::vector<std::pair<bool, bool>> Readings;
        TPELK_State End;
        bool Present;
        // The "CarIsPresent" of each settings broadcast.
        std::vector<bool> Broadcast;
    };
    // With Switch 2 a high first line (CTS) is a car. An order keeps its screen but still marks
    // the car present, and a later low reading clears it. Switch 1 with only DSR high, or Switch
    // 5, changes nothing and broadcasts nothing.
    const TCarCase cases[] = {
        {"car at the slide show", 2, plq_SSV, {{true, false}}, plq_CarDetected, true, {true}},
        {"car at the end screen", 2, plq_EndScreen, {{true, false}}, plq_CarDetected, true, {true}},
        {"car during the order", 2, plq_Order, {{true, false}}, plq_Order, true, {true}},
        {"car leaving",
         2,
         plq_Order,
         {{true, false}, {false, false}},
         plq_Order,
         false,
         {true, false}},
        {"another line than the switch", 1, plq_SSV, {{false, true}}, plq_SSV, false, {}},
        {"a switch outside the lines", 5, plq_SSV, {{true, false}}, plq_SSV, false, {}},
    };
    for (const TCarCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh container per case keeps one case's state and broadcasts out of the next; the
        // client connects afterwards, so only the readings' broadcasts reach it.
        FContainer.reset();
        TComCarDetector& detector = CreateWithOpenDetector(c.Switch);
        Container().setState(c.Start);
        TWebSocketClient client(WebPort());
        for (const auto& [cts, dsr] : c.Readings) {
            FPort->Reading(cts, dsr, false);
            // A reading only arms the 500 ms timer and leaves the state as it was;
            // DelayedTimerTimer is then called directly, rather than waiting for the timer to
            // fire.
            EXPECT_TRUE(detector.DelayedTimer().isActive());
            EXPECT_EQ(detector.DelayedTimer().interval(), 500);
            EXPECT_EQ(Container().GetState(), c.Start);
            detector.DelayedTimerTimer();
        }
        EXPECT_EQ(Container().GetState(), c.End);
        EXPECT_EQ(Container().SSVEngine().CarIsPresent(), c.Present);
        std::vector<bool> seen;
        for (const nlohmann::json& member : Broadcasts(client)) {
            EXPECT_EQ(member.at("Active"), true);
            seen.push_back(member.at("CarIsPresent").get<bool>());
        }
        EXPECT_EQ(seen, c.Broadcast);
    }
}

TEST_F(CarDetectorControlTest, SwitchingTheDetectorBroadcastsOnceThePortHasAnswered) {
    TComCarDetector& detector = CreateWithOpenDetector(2);
    FPort->Reading(true, false, false);
    detector.DelayedTimerTimer();
    TWebSocketClient client(WebPort());

    // Switching on an already active detector sends no request.
    Container().SetCarDetectorActive(true);
    EXPECT_EQ(FPort->Requests.size(), 1u) << "already active: nothing asked";

    // Switching off clears CarIsPresent at once, but the broadcast comes only after Close is
    // answered, and its member still reports CarIsPresent true.
    Container().SetCarDetectorActive(false);
    EXPECT_FALSE(Container().SSVEngine().CarIsPresent());
    ASSERT_EQ(FPort->Requests.size(), 2u);
    EXPECT_EQ(FPort->Requests[1].first, TSerialRequest::Close);
    FPort->Answer(TSerialRequest::Close, false);
    const std::vector<nlohmann::json> members = Broadcasts(client);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0], (nlohmann::json{{"Active", false}, {"CarIsPresent", true}}));
}

TEST_F(CarDetectorControlTest, TheRouteSwitchesTheDetectorOffAndOnAndAnswersEmpty) {
    TComCarDetector& detector = CreateWithOpenDetector(2);
    FPort->Reading(true, false, false);
    detector.DelayedTimerTimer();
    TWebSocketClient client(WebPort());

    // Each call of the route toggles the detector and answers 200 with an empty body; the state
    // changes only once the port answers.
    pelk_test::THttpReply reply = Get("/changeCarDetectorStatus");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    ASSERT_EQ(FPort->Requests.size(), 2u);
    EXPECT_EQ(FPort->Requests[1].first, TSerialRequest::Close);
    FPort->Answer(TSerialRequest::Close, false);
    EXPECT_FALSE(detector.Active());

    reply = Get("/changeCarDetectorStatus");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    ASSERT_EQ(FPort->Requests.size(), 3u);
    EXPECT_EQ(FPort->Requests[2].first, TSerialRequest::Open);
    FPort->Answer(TSerialRequest::Open, true);
    EXPECT_TRUE(detector.Active());
    EXPECT_EQ(Broadcasts(client),
              (std::vector<nlohmann::json>{{{"Active", false}, {"CarIsPresent", true}},
                                           {{"Active", true}, {"CarIsPresent", true}}}));

    FContainer.reset();
    FPort = nullptr;
    // Without a detector the route still answers 200, makes no port, and the settings carry no
    // CarDetector member.
    WriteCarSettings("false", 2);
    Create();
    reply = Get("/changeCarDetectorStatus");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "");
    EXPECT_EQ(FPort, nullptr);
    reply = Get("/getAllSettings");
    EXPECT_EQ(reply.Status, 200);
    EXPECT_FALSE(nlohmann::json::parse(reply.Body).contains("CarDetector"));
}

// Here the real timer fires: the car screen must come between 500 and 1500 ms after the reading,
// and the timer must have stopped.
TEST_F(CarDetectorControlTest, TheCarArrivalScreenComesHalfASecondAfterTheLine) {
    TComCarDetector& detector = CreateWithOpenDetector(2);
    Container().setState(plq_SSV);
    QElapsedTimer elapsed;
    elapsed.start();
    FPort->Reading(true, false, false);
    ProcessEventsUntil([&] { return Container().GetState() == plq_CarDetected; },
                       std::chrono::milliseconds(1500));
    EXPECT_EQ(Container().GetState(), plq_CarDetected);
    EXPECT_GE(elapsed.elapsed(), 500);
    EXPECT_LE(elapsed.elapsed(), 1500);
    EXPECT_FALSE(detector.DelayedTimer().isActive());
}

}  // namespace
}  // namespace controller_test
