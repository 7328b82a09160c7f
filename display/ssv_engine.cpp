/*
 * Runs the slide show. A Qt timer owned by the engine steps to the next slide and, while active,
 * rearms with that slide's seconds. Rotation and library load from template nodes, keeping only
 * images present in the banners folder. ReadSkinSSV binds the descriptor and area nodes that
 * DisplayAll draws from, so it must run first.
 */
#include "ssv_engine.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "blackout.h"
#include "gui_timer.h"
#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

constexpr std::string_view NilNodeLine = "ReloadSlidesFromXML called with nil XMLNode";

bool IsElementNamed(const TXmlNode& node, std::string_view name) {
    return node.NodeType() == TXmlNodeType::Element && SameText(node.NodeName(), name);
}

// Milliseconds of a slide's seconds, kept within what a timer takes.
int SlideMilliseconds(std::int32_t seconds) {
    // Computed in 64 bits so that large values cannot overflow; 3,000,000 seconds is 3e9 ms,
    // clipped to INT_MAX.
    const std::int64_t milliseconds = static_cast<std::int64_t>(seconds) * 1000;
    return static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max()));
}

// Calls add with the banner path of every Image child whose file exists.
template <typename TAdd>
void AddExistingImages(const TXmlNode& imagesNode, TAdd add) {
    for (const TXmlNode child : GetChildNodes(imagesNode)) {
        if (!IsElementNamed(child, "Image"))
            continue;
        const std::string path =
            BannerFilePath(GetAttributeValueFromNodeCaseUnsensitive(child, "filename", ""));
        if (FileExists(path))
            add(path);
    }
}

}  // namespace

TSSVEngine::TSSVEngine() : FInternalTimer(std::make_unique<QTimer>()) {
    FInternalTimer->setInterval(InitialTimerInterval);
    QObject::connect(FInternalTimer.get(), &QTimer::timeout, FInternalTimer.get(),
                     [this] { OnInternalTimer(); });
    // One step runs at construction; with an empty rotation the timer stays stopped.
    Set_Active(false);
}

TSSVEngine::~TSSVEngine() = default;

void TSSVEngine::Set_Active(bool Value) {
    FSlideEngineActive = Value;
    // Every call steps a slide at once, so setting the flag twice advances two slides.
    OnInternalTimer();
}

void TSSVEngine::OnInternalTimer() {
    FInternalTimer->stop();
    GetNextSlide();
    // A missing slide keeps the previous interval; with no rotation the timer keeps
    // InitialTimerInterval.
    if (SlideAvailable)
        FInternalTimer->setInterval(SlideMilliseconds(CurrentInterval));
    SetTimerEnabled(*FInternalTimer, FSlideEngineActive);
}

void TSSVEngine::ReloadSlidesFromXML(const TXmlNode& _SSVImagesNode) {
    // Emptied before the null check, so a null node leaves an empty rotation.
    ResetSlides();
    if (!_SSVImagesNode) {
        V_LogFile("SlideEngine_", NilNodeLine);
        return;
    }
    AddExistingImages(_SSVImagesNode, [this](const std::string& path) { AddPermanentSlide(path); });
}

void TSSVEngine::ReloadSlidesLibraryFromXML(const TXmlNode& _SSVImagesNode) {
    ResetLibrary();
    if (!_SSVImagesNode) {
        V_LogFile("ZuvDebug_", NilNodeLine);
        return;
    }
    // A Banner child of type zuv_ssv takes precedence over SSVImages.
    TXmlNode slidesNode = FindChildByAttribute(_SSVImagesNode, "Banner", "type", "zuv_ssv");
    if (!slidesNode)
        slidesNode = FindChildNode(_SSVImagesNode, "SSVImages");
    if (!slidesNode) {
        V_LogFile("SlideEngine_", "ReloadSlidesLibraryFromXML library node not found");
        return;
    }
    AddExistingImages(slidesNode, [this](const std::string& path) { AddLibrarySlide(path); });
}

void TSSVEngine::DisplayAll() {
    TDisplayEngine& engine = RequireDisplayEngine();
    engine.GD_FillColor(
        GetAttributeValueFromNodeCaseUnsensitive(XML_SSV_DescriptorNode, "Color", "0,0,0"));
    if (SlideAvailable) {
        // File holds only the name and the folder is passed as the banners folder, so a slide must
        // lie there.
        SetAttributeValue(XML_SSV_AreaNode, "File", ExtractFileName(CurrentSlideImage()));
        engine.GD_ShowImage(XML_SSV_AreaNode, BannerFilePath(""), iamStretchToFit);
    }
    engine.GD_GetFontDescFromFontNode(XML_SSV_DescriptorNode, DefaultSSVFontDesc);
    for (const TXmlNode child : GetChildNodes(XML_SSV_DescriptorNode)) {
        if (IsElementNamed(child, "Image")) {
            // Overlay images come from the engine's image folder, not the banners folder.
            engine.GD_ShowImage(child, engine.ImageGraphDir, iamStretchToFit);
        } else if (IsElementNamed(child, "Label")) {
            engine.GD_ShowLabelFromNodeW(child, DefaultSSVFontDesc, 0, true);
        }
    }
}

TDisplayEngine& TSSVEngine::RequireDisplayEngine() const {
    if (DisplayEngine == nullptr)
        throw std::logic_error("No drawing engine to draw the slide show with");
    return *DisplayEngine;
}

void ReadSkinSSV(const TXmlNode& ssvNode, const TXmlNode& areaNode, TSSVEngine& ssvEngine,
                 TBlackOut& blackOut) {
    ssvEngine.XML_SSV_DescriptorNode = ssvNode;
    ssvEngine.XML_SSV_AreaNode = areaNode;
    // A missing or non-numeric Interval keeps the current default, which affects only slides added
    // later.
    ssvEngine.DefaultInterval = GetAttributeInt(ssvNode, "Interval", ssvEngine.DefaultInterval);
    // Slides loaded before this call are dropped.
    ssvEngine.ResetSlides();
    if (const TXmlNode blackOutNode = FindChildNode(ssvNode, "BlackOut"))
        ReadSkinBlackOut(blackOutNode, blackOut);
}
