/*
 * Keeps a list of slides built from the Image children of an XML node whose files exist in the
 * program's banners folder, and cycles through them. TickSecond counts seconds and advances after
 * ChangeInterval. StepBeforeDraw advances when the interval has passed or no slide is chosen yet,
 * and DrawCurrentSlide then shows the current path through the display engine. SetSlideActive
 * edits the list, and ResetSidebarToDefault rebuilds it from the remembered node.
 * CreateSidebarFromXML builds a hidden instance from attributes, and the list helpers look
 * instances up by index or name.
 */
#include "sidebar_images.h"

#include <algorithm>
#include <utility>

#include "log_file.h"
#include "paths.h"
#include "text_case.h"
#include "xml_helpers.h"

namespace {

constexpr std::string_view NilNodeLogCategory = "sidebarimagesnull";

std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// Cuts at the last slash or backslash, so "a/b\c.png" gives "c.png".
std::string_view FileNamePart(std::string_view path) {
    const std::size_t delimiter = path.find_last_of("/\\");
    return delimiter == std::string_view::npos ? path : path.substr(delimiter + 1);
}

}  // namespace

TSlideImages::TSlideImages() : fDirectory(NormalizePath(ProgramFolder() + BannersFolder())) {}

TSlideImages::TSlideImages(std::int32_t _top, std::int32_t _left, std::int32_t _width,
                           std::int32_t _height, std::int32_t _blend)
    : TSlideImages() {
    Top = _top;
    Left = _left;
    Width = _width;
    Height = _height;
    Blend = _blend;
}

// Tries each slide at most once, starting after the current index and wrapping, and raises the
// change event for every attempt, including missing files. It stops at the first file that exists.
// If none exist, it ends on the last one tried; with no slides, it returns the current file
// unchanged.
std::string TSlideImages::NextImage() {
    const auto count = static_cast<std::int32_t>(SIDEBARs.size());
    for (std::int32_t attempt = 0; attempt < count; ++attempt) {
        ++fcurentimageindex;
        if (fcurentimageindex >= count || fcurentimageindex < 0)
            fcurentimageindex = 0;
        FCurrentImagePath = SIDEBARs[fcurentimageindex].SIDEBARImage;
        // The lower-cased copy is returned, while FCurrentImagePath keeps the case for drawing and
        // file checks.
        fCurrentImageFile = AsciiLowerCase(FCurrentImagePath);
        if (FSlideChangeEvent)
            FSlideChangeEvent(this);
        if (FileExists(FCurrentImagePath))
            break;
    }
    return fCurrentImageFile;
}

void TSlideImages::TickSecond() {
    if (!fVisible)
        return;
    ++CurrentImageSeconds;
    // A negative interval never advances. With interval 5, the change comes on the sixth tick,
    // when the count reaches 6.
    if (ChangeInterval >= 0 && ChangeInterval < CurrentImageSeconds) {
        CurrentImageSeconds = 0;
        NextImage();
    }
}

bool TSlideImages::StepBeforeDraw() {
    // A negative interval also means nothing is drawn.
    if (!fVisible || ChangeInterval < 0)
        return false;
    // An empty current file makes the first draw pick a slide.
    if (ChangeInterval < CurrentImageSeconds || fCurrentImageFile.empty()) {
        CurrentImageSeconds = 0;
        NextImage();
    }
    return true;
}

void TSlideImages::DrawCurrentSlide() {
    if (!StepBeforeDraw())
        return;
    if (DisplayEngine != nullptr) {
        DisplayEngine->GD_ShowImageManual(Top, Left, Width, Height, Blend, FCurrentImagePath,
                                          ImageScale);
    }
}

void TSlideImages::ReloadSidebarFromXML(const TXmlNode& _SidebarImagesNode) {
    // Clearing happens before the null check, so a null node leaves an empty list.
    ResetSidebars();
    if (!_SidebarImagesNode) {
        V_LogFile(NilNodeLogCategory, "ReloadSidebarFromXML called with nil XMLNode");
        return;
    }
    // Remembered so ResetSidebarToDefault can rebuild the list and restore slides removed by
    // SetSlideActive.
    FSlidesNode = _SidebarImagesNode;
    AppendExistingImages(_SidebarImagesNode, SIDEBARs);
}

void TSlideImages::ReloadLibraryFromXML(const TXmlNode& _SidebarImagesNode) {
    SlidesLibrary.clear();
    if (!_SidebarImagesNode) {
        V_LogFile(NilNodeLogCategory, "ReloadLibraryFromXML called with nil XMLNode");
        return;
    }
    FLibraryNode = _SidebarImagesNode;
    const TXmlNode library = FindChildNode(_SidebarImagesNode, "Library");
    if (!library)
        return;
    // Looks first for SidebarImages with ID equal to Name, then for Banner with Type equal to
    // Name.
    TXmlNode images = FindChildByAttribute(library, "SidebarImages", "ID", Name);
    if (!images)
        images = FindChildByAttribute(library, "Banner", "Type", Name);
    if (images)
        AppendExistingImages(images, SlidesLibrary);
}

void TSlideImages::ResetSidebars() {
    SIDEBARs.clear();
    fcurentimageindex = 0;
    fCurrentImageFile.clear();
    FCurrentImagePath.clear();
}

void TSlideImages::ResetSidebarToDefault() {
    ResetSidebars();
    ReloadSidebarFromXML(FSlidesNode);
}

// Returns true only when the list changed: an existing slide removed with AActive false, or an
// absent one appended with AActive true.
bool TSlideImages::SetSlideActive(std::string_view AFile, bool AActive) {
    const std::string file = NormalizePath(AFile);
    const auto found = std::ranges::find_if(
        SIDEBARs, [&file](const TMySlides& slide) { return SameText(slide.SIDEBARImage, file); });
    if (found != SIDEBARs.end()) {
        if (AActive)
            return false;
        // The entries after it keep their ID texts.
        SIDEBARs.erase(found);
        return true;
    }
    if (!AActive)
        return false;
    AppendSlide(SIDEBARs, FileNamePart(file), file);
    return true;
}

void TSlideImages::AppendSlide(std::vector<TMySlides>& list, std::string_view name,
                               std::string path) {
    // The ID text is the 1-based position at the moment of appending.
    list.push_back({std::to_string(list.size() + 1), std::string(name), std::move(path)});
}

void TSlideImages::AppendExistingImages(const TXmlNode& node, std::vector<TMySlides>& list) const {
    for (const TXmlNode child : GetChildNodes(node)) {
        if (child.NodeType() != TXmlNodeType::Element || !SameText(child.NodeName(), "Image"))
            continue;
        const std::string fileName = Attribute(child, "filename");
        // Only files that exist are added, with the file-name part of the attribute as the slide's
        // name.
        std::string path = NormalizePath(fDirectory + fileName);
        if (FileExists(path))
            AppendSlide(list, FileNamePart(fileName), std::move(path));
    }
}

std::unique_ptr<TSlideImages> CreateSidebarFromXML(const TXmlNode& sideBarNode,
                                                   TDisplayEngine* engine,
                                                   TNotifyEvent onSlideChange) {
    auto sidebar = std::make_unique<TSlideImages>();
    sidebar->FSlideChangeEvent = std::move(onSlideChange);
    sidebar->DisplayEngine = engine;
    sidebar->Name = Attribute(sideBarNode, "ID");
    // Falls back to the type attribute when ID is empty.
    if (sidebar->Name.empty())
        sidebar->Name = Attribute(sideBarNode, "type");
    sidebar->Top = GetAttributeInt(sideBarNode, "Top", -1);
    sidebar->Left = GetAttributeInt(sideBarNode, "Left", -1);
    sidebar->Width = GetAttributeInt(sideBarNode, "Width", -1);
    sidebar->Height = GetAttributeInt(sideBarNode, "Height", -1);
    sidebar->ChangeInterval =
        GetAttributeInt(sideBarNode, "Interval", TSlideImages::DefaultChangeInterval);
    // Starts hidden, so TickSecond and StepBeforeDraw do nothing until it is made visible.
    sidebar->SetVisible(false);
    sidebar->PushBanner = SameText(
        GetAttributeValueFromNodeCaseUnsensitive(sideBarNode, "PushBanner", "false"), "true");
    sidebar->ImageScale = ImageModeFromScale(
        GetAttributeValueFromNodeCaseUnsensitive(sideBarNode, "Scale", "Stretch"), iamStretchToFit);
    return sidebar;
}

TSlideImages* getSidebar(const TSidebarList& sidebars, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sidebars.size())
        return nullptr;
    return sidebars[index].get();
}

// When no name matches, the first sidebar is returned; only an empty list gives null.
TSlideImages* getSidebarByName(const TSidebarList& sidebars, std::string_view aName) {
    if (sidebars.empty())
        return nullptr;
    for (const std::unique_ptr<TSlideImages>& sidebar : sidebars) {
        if (SameText(sidebar->Name, aName))
            return sidebar.get();
    }
    return sidebars.front().get();
}

std::int32_t SidebarCount(const TSidebarList& sidebars) {
    return static_cast<std::int32_t>(sidebars.size());
}
