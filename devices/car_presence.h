#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class TComCarDetector;
class TSettingsLoader;

// The lane's car detector as the settings section "CAR_PRESENCE" configures it.

// A detector on the configured port, switched on, notifying `onSwitchChange` half a second after
// a line changed; null when the section does not switch it on.
std::unique_ptr<TComCarDetector> MakeCarPresenceDetector(
    const TSettingsLoader& settings, std::function<void(void*)> onSwitchChange);

// The slide that the slide show shows while a car is at the lane.
std::string CarPresenceSlide(const TSettingsLoader& settings);

// Whether the detector's line of a present car ("Switch") is up.
bool CarIsAtTheLane(const TComCarDetector& detector);

// The settings message's "CarDetector" member: Active and CarIsPresent.
nlohmann::ordered_json CarDetectorMember(const TComCarDetector& detector);
