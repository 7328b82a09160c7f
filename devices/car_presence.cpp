/*
 * Builds the lane's car detector from the "CAR_PRESENCE" settings section and answers what other
 * code asks of it: the slide for a present car, whether a car is present, and the settings
 * message's member. Presence is read from the detector's stored line state, not from the port at
 * the time of asking.
 */
#include "car_presence.h"

#include <string_view>

#include "com_car_detector.h"
#include "settings_loader.h"

namespace {

constexpr std::string_view CarPresenceSection = "CAR_PRESENCE";
constexpr int CarNotifyDelayMs = 500;

}  // namespace

std::unique_ptr<TComCarDetector> MakeCarPresenceDetector(
    const TSettingsLoader& settings, std::function<void(void*)> onSwitchChange) {
    // An absent key counts as false, so a missing section gives no detector.
    if (!settings.ReadBool(CarPresenceSection, "Active", false))
        return nullptr;
    auto detector = std::make_unique<TComCarDetector>(MakeSerialLinePort());
    detector->SetPort(settings.ReadString(CarPresenceSection, "Port", ""));
    detector->SetOnSwitchChange(std::move(onSwitchChange));
    detector->SetDelayNotifyInterval(CarNotifyDelayMs);
    return detector;
}

std::string CarPresenceSlide(const TSettingsLoader& settings) {
    return settings.ReadString(CarPresenceSection, "SlideToShow", "");
}

bool CarIsAtTheLane(const TComCarDetector& detector) {
    // Read at every use: the settings may change while the display runs.
    return detector.getSwitch(
        ReadSettingInteger(CarPresenceSection, "Switch", TComCarDetector::RLSDSwitch));
}

nlohmann::ordered_json CarDetectorMember(const TComCarDetector& detector) {
    return {{"Active", detector.Active()}, {"CarIsPresent", CarIsAtTheLane(detector)}};
}
