#pragma once

// Side bars: rectangular areas of the order screen that rotate advertising images. The rotation
// and the library of images a side bar may carry come from the template in force; the web
// control can narrow a side bar to one image or switch images of its library on and off.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display_engine.h"
#include "pelk_types.h"
#include "xml_document.h"

// One side-bar image. The field names are keys of the web control's settings message.
struct TMySlides {
    // Position in its list when it was added, 1-based.
    std::string ID;
    // File name without folder.
    std::string SIDEBARName;
    // Full path.
    std::string SIDEBARImage;
    bool operator==(const TMySlides&) const = default;
};

class TSlideImages {
  public:
    static constexpr std::int32_t DefaultChangeInterval = 10;

    TSlideImages();
    TSlideImages(std::int32_t _top, std::int32_t _left, std::int32_t _width, std::int32_t _height,
                 std::int32_t _blend);

    // The area on the order screen, in pixels.
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Opacity 0..255 handed to the drawing engine.
    std::int32_t Blend = 255;
    // Seconds between image changes; below 0 the side bar neither changes nor draws.
    std::int32_t ChangeInterval = 0;
    // The shared drawing engine; not owned.
    TDisplayEngine* DisplayEngine = nullptr;
    // Seconds the current image has been counted.
    std::int32_t CurrentImageSeconds = 0;
    EnumImageAlterModes ImageScale = iamStretchToFit;
    // The skin's ID of the side bar, or its type.
    std::string Name;
    // The side bar may carry pushed banners.
    bool PushBanner = false;
    // Raised at every image step.
    TNotifyEvent FSlideChangeEvent;
    // Every image the template's library offers this side bar.
    std::vector<TMySlides> SlidesLibrary;
    // The rotation.
    std::vector<TMySlides> SIDEBARs;

    // The full path of the image on show, lower-cased; empty after a reset.
    const std::string& CurrentImageFile() const { return fCurrentImageFile; }
    // Index into SIDEBARs of the image on show.
    std::int32_t CurrentImageIndex() const { return fcurentimageindex; }
    // The nodes the rotation and the library were last loaded from.
    const TXmlNode& SlidesNode() const { return FSlidesNode; }
    const TXmlNode& LibraryNode() const { return FLibraryNode; }

    // A visible side bar counts seconds and draws.
    bool Visible() const { return fVisible; }
    void SetVisible(bool value) { fVisible = value; }

    // Steps to the next rotation image whose file exists, trying each at most once, and returns
    // its path; every image tried raises the change event. With an empty rotation nothing
    // changes and the result is empty.
    std::string NextImage();
    // Counts a second while visible; once the count passes ChangeInterval it starts again and
    // the rotation steps, so each image stays ChangeInterval + 1 ticks.
    void TickSecond();
    // The step a draw takes first: to the next image when one is due or none is current. False
    // when the side bar does not draw at all (hidden, or an interval below 0), and then it does
    // not step either.
    bool StepBeforeDraw();
    // Draws the current image into the area, after StepBeforeDraw.
    void DrawCurrentSlide();

    // Rebuilds the rotation from the Image children of a rotation node; images whose file is
    // missing are skipped.
    void ReloadSidebarFromXML(const TXmlNode& _SidebarImagesNode);
    // Rebuilds the library from a template node: its Library child's SidebarImages whose ID is
    // the side bar's name, else its Banner whose Type is.
    void ReloadLibraryFromXML(const TXmlNode& _SidebarImagesNode);
    // Empties the rotation and forgets the current image.
    void ResetSidebars();
    // Reloads the rotation from the node it was last loaded from.
    void ResetSidebarToDefault();
    // Puts an image (full path, compared without regard to case) into the rotation or takes it
    // out; true when the rotation changed.
    bool SetSlideActive(std::string_view AFile, bool AActive);

  private:
    // Adds an entry for the file to the list, numbered after the entries already there.
    static void AppendSlide(std::vector<TMySlides>& list, std::string_view name, std::string path);
    // Appends an entry for each Image child whose file exists in the banners folder.
    void AppendExistingImages(const TXmlNode& node, std::vector<TMySlides>& list) const;

    std::string fDirectory;
    std::string fCurrentImageFile;
    // The current image as the rotation spells it: the file is opened under this name.
    std::string FCurrentImagePath;
    std::int32_t fcurentimageindex = 0;
    bool fVisible = true;
    TXmlNode FSlidesNode;
    TXmlNode FLibraryNode;
};

// The order engine's side bars, in the order of their skin elements.
using TSidebarList = std::vector<std::unique_ptr<TSlideImages>>;

// A new side bar from a skin's SideBar element: hidden, drawing through the engine and raising
// onSlideChange at every image step.
std::unique_ptr<TSlideImages> CreateSidebarFromXML(const TXmlNode& sideBarNode,
                                                   TDisplayEngine* engine,
                                                   TNotifyEvent onSlideChange);

// The side bar at the index; null when the index is out of range.
TSlideImages* getSidebar(const TSidebarList& sidebars, std::int32_t index);
// The first side bar whose name equals aName without regard to case, else the first side bar;
// null when there is none.
TSlideImages* getSidebarByName(const TSidebarList& sidebars, std::string_view aName);
std::int32_t SidebarCount(const TSidebarList& sidebars);
