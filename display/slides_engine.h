#pragma once

// The slide lists of the slide show: the rotation that is shown between orders and the library
// of every slide the active template offers, from which the web control server switches slides
// into and out of the rotation. A GUI-thread object: other threads reach it only through
// RunOnGuiThread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelk_types.h"

// One slide. The schedule fields (start date to day mask) are carried and reported, never
// evaluated.
struct TIScreenSaver {
    // Position in its list when it was added, 1-based, as text.
    std::string ID_SSV;
    // File name of the image, without folder.
    std::string SSVName;
    std::string SSVType;
    // Full path of the image.
    std::string SSVImage;
    std::int32_t SSVOrder = 0;
    std::string SSVStartDate;
    std::string SSVStopDate;
    std::string SSVStartTime;
    std::string SSVStopTime;
    // Days of the week as bits.
    std::int32_t SSVDOW = 0;
    // The slide is in the rotation.
    bool SSVActive = false;
    // Seconds the slide stays on screen.
    std::int32_t SSVInterval = 0;
    bool operator==(const TIScreenSaver&) const = default;
};

// The slide as the settings message reports it: the field names are the keys, in field order.
void to_json(nlohmann::ordered_json& json, const TIScreenSaver& slide);

class TSlidesEngine {
  public:
    static constexpr std::int32_t InitialDefaultInterval = 20;
    static constexpr std::int32_t AllDaysOfWeek = 127;

    TSlidesEngine() = default;
    virtual ~TSlidesEngine() = default;
    TSlidesEngine(const TSlidesEngine&) = delete;
    TSlidesEngine& operator=(const TSlidesEngine&) = delete;

    // The rotation (the permanent slides) and the library.
    std::vector<TIScreenSaver> SSVs;
    std::vector<TIScreenSaver> SSVsLibrary;
    // Index into SSVs of the current slide.
    std::int32_t CurrentIndex = -1;
    // Seconds of the current slide.
    std::int32_t CurrentInterval = 0;
    // Full path of the current slide, lower-cased as the web routes report it; the file is
    // opened with the spelling of its slide.
    std::string CurrentSlide;
    // The current slide's file exists.
    bool SlideAvailable = false;
    // Seconds given to every slide added.
    std::int32_t DefaultInterval = InitialDefaultInterval;
    // Raised for every slide the engine steps to, missing ones included.
    TNotifyEvent FSlideChangeEvent;
    // Name of the slide for a present car; no drawing reads it.
    std::string FCarPresenceSlide;

    // The screen controller's record that a car is at the detector.
    bool CarIsPresent() const { return FCarIsPresent; }
    void SetCarIsPresent(bool value) { FCarIsPresent = value; }

    // Steps to the next slide whose file exists, trying each slide of the rotation at most once
    // and raising the change event for every slide tried, and returns CurrentSlide. When none
    // exists the last one tried stays current with SlideAvailable false; an empty rotation
    // changes nothing.
    std::string GetNextSlide();
    // No slide available, an empty rotation, or the index at the rotation's end.
    bool IsSlideResetNeeded() const;

    // Append a slide for the full path, numbered after the list's last, with DefaultInterval.
    // A library slide is active when the rotation holds one of the same name.
    void AddPermanentSlide(std::string_view AFile);
    void AddLibrarySlide(std::string_view AFile);
    // Removes the first rotation slide of that path (any letter case); the slides after it keep
    // their numbers.
    void RemovePermanentSlide(std::string_view aFile);
    void ResetSlides();
    void ResetLibrary();
    // Switches the first library slide of that name (any letter case) into or out of the
    // rotation; true when something changed.
    bool SetSSVActive(std::string_view afileName, bool aActive);
    // Keeps the name when the banners folder holds that file, else clears it.
    void SetCarPresenceSlide(std::string_view aSlide);

  protected:
    // The full path of the current slide as its slide spells it.
    const std::string& CurrentSlideImage() const { return FCurrentSlideImage; }

  private:
    TIScreenSaver MakeSlide(std::string_view file, std::size_t listLength) const;
    bool RotationHasSlideNamed(std::string_view name) const;

    bool FCarIsPresent = false;
    std::string FCurrentSlideImage;
};
