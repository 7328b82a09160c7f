// The car detector in the lane: a car arriving while the slide show or the end screen is up
// switches to the car-arrival screen; the control page sees the detector through the settings.

#include <nlohmann/json.hpp>

#include "com_car_detector.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "ssv_engine.h"
#include "web_routes.h"

namespace {

constexpr std::string_view CarPresenceSection = "CAR_PRESENCE";
constexpr int CarNotifyDelayMs = 500;

// The detector's line that means a present car.
int CarPresenceSwitch() {
    return ReadSettingInteger(CarPresenceSection, "Switch", TComCarDetector::RLSDSwitch);
}

}  // namespace

void TZQ_Container::CreateCarDetector() {
    const TSettingsLoader* settings = SettingsLoader();
    if (settings == nullptr || !settings->ReadBool(CarPresenceSection, "Active", false))
        return;
    try {
        FCarDetector = std::make_unique<TComCarDetector>(MakeSerialLinePort());
        FCarDetector->SetPort(settings->ReadString(CarPresenceSection, "Port", ""));
        FCarDetector->SetOnSwitchChange([this](void* sender) { DoOnCarSwitchChange(sender); });
        FCarDetector->SetDelayNotifyInterval(CarNotifyDelayMs);
        FSSVEngine->SetCarPresenceSlide(
            settings->ReadString(CarPresenceSection, "SlideToShow", ""));
        FCarDetector->SetActive(true);
    } catch (const std::exception& error) {
        if (MyDebug != nullptr)
            MyDebug->DebugLog(std::string("Error activating car detector! ") + error.what(), 10);
    }
}

void TZQ_Container::DoOnCarSwitchChange(void* /*Sender*/) {
    const bool present = FCarDetector->getSwitch(CarPresenceSwitch());
    if (present == FSSVEngine->CarIsPresent())
        return;
    FSSVEngine->SetCarIsPresent(present);
    const TPELK_State state = GetState();
    if (present && (state == plq_SSV || state == plq_EndScreen))
        setState(plq_CarDetected);
    BroadcastAllSettingsWhenServing();
}

void TZQ_Container::SetCarDetectorActive(bool Value) {
    if (!FCarDetector || Value == FCarDetector->Active())
        return;
    FSSVEngine->SetCarIsPresent(Value && FCarDetector->getSwitch(CarPresenceSwitch()));
    // The settings go out once the port has answered, so they show its real state.
    FCarDetector->SetActive(Value, [] { BroadcastAllSettingsWhenServing(); });
}

void TZQ_Container::AddCarDetectorMember(nlohmann::ordered_json& settings) const {
    if (!FCarDetector)
        return;
    settings["CarDetector"] = {
        {"Active", FCarDetector->Active()},
        {"CarIsPresent", FCarDetector->getSwitch(CarPresenceSwitch())},
    };
}
