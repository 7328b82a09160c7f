/*
 * Keeps the slide show's rotation and library and steps through the rotation. SSVActive on a
 * library slide mirrors its presence in the rotation, and SetSSVActive keeps the two in step.
 * Membership is matched by file name and removal by full path, both without regard to case.
 */
#include "slides_engine.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "paths.h"
#include "text_case.h"

void to_json(nlohmann::ordered_json& json, const TIScreenSaver& slide) {
    json = nlohmann::ordered_json{
        {"ID_SSV", slide.ID_SSV},           {"SSVName", slide.SSVName},
        {"SSVType", slide.SSVType},         {"SSVImage", slide.SSVImage},
        {"SSVOrder", slide.SSVOrder},       {"SSVStartDate", slide.SSVStartDate},
        {"SSVStopDate", slide.SSVStopDate}, {"SSVStartTime", slide.SSVStartTime},
        {"SSVStopTime", slide.SSVStopTime}, {"SSVDOW", slide.SSVDOW},
        {"SSVActive", slide.SSVActive},     {"SSVInterval", slide.SSVInterval},
    };
}

std::string TSlidesEngine::GetNextSlide() {
    const auto count = static_cast<std::int32_t>(SSVs.size());
    for (std::int32_t tried = 0; tried < count; ++tried) {
        // Wraps to 0 from the last index or from the initial -1; with three slides, 2 goes to 0
        // and -1 to 0.
        CurrentIndex = CurrentIndex < 0 || CurrentIndex >= count - 1 ? 0 : CurrentIndex + 1;
        const TIScreenSaver& slide = SSVs[static_cast<std::size_t>(CurrentIndex)];
        // A slide becomes current before its file is checked, so the event also fires for missing
        // slides.
        FCurrentSlideImage = slide.SSVImage;
        CurrentSlide = AsciiLowerCase(slide.SSVImage);
        SlideAvailable = FileExists(slide.SSVImage);
        CurrentInterval = slide.SSVInterval;
        if (FSlideChangeEvent)
            FSlideChangeEvent(this);
        if (SlideAvailable)
            break;
    }
    return CurrentSlide;
}

bool TSlidesEngine::IsSlideResetNeeded() const {
    return !SlideAvailable || SSVs.empty() ||
           CurrentIndex == static_cast<std::int32_t>(SSVs.size());
}

TIScreenSaver TSlidesEngine::MakeSlide(std::string_view file, std::size_t listLength) const {
    // Numbering is length plus one, so after a removal numbers repeat: remove slide 2 of three,
    // add one, and there are two 3s.
    const auto position = static_cast<std::int32_t>(listLength + 1);
    TIScreenSaver slide;
    slide.ID_SSV = std::to_string(position);
    slide.SSVName = ExtractFileName(file);
    slide.SSVImage = std::string(file);
    slide.SSVOrder = position;
    slide.SSVDOW = AllDaysOfWeek;
    slide.SSVInterval = DefaultInterval;
    return slide;
}

bool TSlidesEngine::RotationHasSlideNamed(std::string_view name) const {
    return std::any_of(SSVs.begin(), SSVs.end(), [name](const TIScreenSaver& slide) {
        return SameText(slide.SSVName, name);
    });
}

void TSlidesEngine::AddPermanentSlide(std::string_view AFile) {
    TIScreenSaver slide = MakeSlide(AFile, SSVs.size());
    slide.SSVActive = true;
    SSVs.push_back(std::move(slide));
}

void TSlidesEngine::AddLibrarySlide(std::string_view AFile) {
    TIScreenSaver slide = MakeSlide(AFile, SSVsLibrary.size());
    // Checked against the rotation as it stands, so the rotation must be loaded before the library
    // for the flags to be right.
    slide.SSVActive = RotationHasSlideNamed(slide.SSVName);
    SSVsLibrary.push_back(std::move(slide));
}

void TSlidesEngine::RemovePermanentSlide(std::string_view aFile) {
    const auto found = std::find_if(SSVs.begin(), SSVs.end(), [aFile](const TIScreenSaver& slide) {
        return SameText(slide.SSVImage, aFile);
    });
    if (found != SSVs.end())
        SSVs.erase(found);
}

void TSlidesEngine::ResetSlides() {
    SSVs.clear();
}

void TSlidesEngine::ResetLibrary() {
    SSVsLibrary.clear();
}

bool TSlidesEngine::SetSSVActive(std::string_view afileName, bool aActive) {
    const auto found = std::find_if(
        SSVsLibrary.begin(), SSVsLibrary.end(),
        [afileName](const TIScreenSaver& slide) { return SameText(slide.SSVName, afileName); });
    // A request for the state the slide already has changes nothing, so a repeated request adds no
    // second copy.
    if (found == SSVsLibrary.end() || found->SSVActive == aActive)
        return false;
    found->SSVActive = aActive;
    if (aActive) {
        // The new rotation entry gets a fresh number and DefaultInterval, not the library entry's
        // fields.
        AddPermanentSlide(found->SSVImage);
    } else {
        RemovePermanentSlide(found->SSVImage);
    }
    return true;
}

void TSlidesEngine::SetCarPresenceSlide(std::string_view aSlide) {
    // The check uses the banners-folder path, but the name is stored as given.
    FCarPresenceSlide = FileExists(BannerFilePath(aSlide)) ? std::string(aSlide) : std::string();
}
