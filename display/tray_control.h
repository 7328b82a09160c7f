#pragma once

// The tray: the current order as a grid of item pictures, one square plate per order line with
// a quantity badge, grouped by item family into four columns filled from the bottom up. When a
// column would overflow, the whole order is laid out in family order instead. The control is
// never shown by itself: it renders into its back buffer and copies that onto the canvas of the
// order screen. GUI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display_canvas.h"
#include "image_cache.h"
#include "pelk_types.h"
#include "xml_document.h"

// A rectangle in fractions of the control's width and height.
struct TRealRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    bool operator==(const TRealRect&) const = default;
};

enum TRenderMode { rmSuggestionUpLeft, rmSuggestionCenter, rmImagesOnly };

enum TDisplayState { dsIdle, dsOrdering };

// One family of the order as the last paint counted it.
struct TTrayFamily {
    std::int32_t Family = 0;
    // Lines of the family that go on the tray.
    std::int32_t Count = 0;
    // 0..3, or -1 when no column list names the family.
    std::int32_t Column = -1;
    bool operator==(const TTrayFamily&) const = default;
};

// Position and size in pixels.
struct TControlBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TControlBounds&) const = default;
};

class TDisplay2007 {
  public:
    static constexpr int ColumnCount = 4;

    TDisplay2007();
    TDisplay2007(const TDisplay2007&) = delete;
    TDisplay2007& operator=(const TDisplay2007&) = delete;

    const TControlBounds& Bounds() const { return FBounds; }
    void SetBounds(const TControlBounds& bounds) { FBounds = bounds; }

    // True after a successful Open, false after a failed one and after Close. Writing true
    // opens, false closes; writing the value it has does nothing.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    // The families of each column: family numbers separated by commas, as "12,14,30". A write
    // while the tray is enabled is ignored.
    const std::string& Column1() const { return FColumns[0]; }
    const std::string& Column2() const { return FColumns[1]; }
    const std::string& Column3() const { return FColumns[2]; }
    const std::string& Column4() const { return FColumns[3]; }
    void SetColumn1(std::string_view value) { SetColumn(0, value); }
    void SetColumn2(std::string_view value) { SetColumn(1, value); }
    void SetColumn3(std::string_view value) { SetColumn(2, value); }
    void SetColumn4(std::string_view value) { SetColumn(3, value); }

    // Plates per column. Below 1, or with an area too small for a plate, no plate is drawn.
    std::int32_t PlateRows = 5;
    bool ShowQty = true;
    // How far the badge stands out to the left of and above the picture; QtyPadWidth is also
    // taken off the plate side while ShowQty is set.
    std::int32_t QtyPadWidth = 3;
    std::int32_t QtyPadHeight = 3;
    TColor QtyBorderColor = 0x00FFFF;
    TColor QtyBackgroundColor = 0x808080;
    // Visibility of lines whose own one lies outside 0..3.
    std::int32_t DefaultVisibility = 0;
    // Stands in for a picture that is missing or cannot be read.
    std::string DefaultImage = "default.jpg";
    // Prefixed to every picture name.
    std::string ItemsPath;
    // Receives the rendered tray at the tray's position; not owned. Without it a render stays
    // in the back buffer.
    TDisplayCanvas* ExternalCanvas2Draw = nullptr;
    // Stored only: the tray is never shown, so alignment and visibility change nothing.
    bool AlignToClient = false;
    bool Visible = true;

    // Writing these four repaints the back buffer when the value changes.
    // The background of the tray and the fill behind each fitted picture.
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor value);
    // Set from the screen definitions; not painted.
    TColor BackgroundPlateColor() const { return FBackgroundPlateColor; }
    void SetBackgroundPlateColor(TColor value);
    // The badge's text.
    const TCanvasFont& PlateFont() const { return FPlateFont; }
    void SetPlateFont(const TCanvasFont& value);
    // The suggestion modes shrink the plate area to the right part of the tray.
    TRenderMode RenderMode() const { return FRenderMode; }
    void SetRenderMode(TRenderMode value);

    // The result of the last Open: 0 and "Display succesfuly opened", 1..4 for a column list
    // that does not read, 5..8 for a family repeated in that column.
    std::int32_t LastErrorCode() const { return FLastErrorCode; }
    const std::string& LastErrorMessage() const { return FLastErrorMessage; }

    // Checks the column lists and sets Enabled and the result; returns LastErrorCode.
    std::int32_t Open();
    void Close() { FEnabled = false; }

    // Takes a copy of the order lines and paints, whether or not the tray is enabled. The
    // sender is not used.
    void RenderOrder(void* Sender, std::span<const TPelkItem> Items, const std::string& Amount);
    // Renders the back buffer and copies it onto ExternalCanvas2Draw.
    void Paint();

    // What the last render left, for those who look inside.
    const TRealRect& PlateRect() const { return FPlateRect; }
    const std::vector<TPelkItem>& PelkItems() const { return FPelkItems; }
    const std::string& Amount() const { return FAmount; }
    const std::vector<TTrayFamily>& Famillies() const { return FFamillies; }
    const TDisplayCanvas& BackBuffer() const { return FBackBuffer; }
    // The picture last decoded, and the fitted picture of the last line drawn.
    const TDisplayCanvas& InBmp() const { return FInBmp; }
    const TDisplayCanvas& OutBmp() const;
    TDisplayState State() const { return FState; }
    bool Locked() const { return FLocked; }
    bool AlreadyPainting() const { return FAlreadyPainting; }

    // The plate of column 0..3 from the left and row 0.. from the bottom in the back buffer;
    // nothing while no plate fits.
    std::optional<TRect> PlateBounds(int column, int row) const;

    // The pictures are decoded and fitted once per file and plate size and drawn again from
    // memory while their file stays unchanged; the skin load and the package update forget them.
    void ClearPictureCache() { FPictureCache.Clear(); }
    std::size_t PictureCacheBytes() const { return FPictureCache.Bytes(); }
    std::uint64_t PictureCacheMisses() const { return FPictureCache.Misses(); }
    // Ahead of the first render, drawing nothing: fits each picture (names under ItemsPath, as
    // lines carry them) and DefaultImage to every plate size, on the background colour that the
    // render will have, into the cache as prepared entries.
    void PreparePictures(const std::vector<std::string>& images, TColor background);

  private:
    struct TPlateGeometry {
        double Side = 0;
        double GapX = 0;
        double GapY = 0;
        double OriginX = 0;
        double OriginY = 0;
    };
    using TColumnLists = std::array<std::vector<std::string>, ColumnCount>;

    void SetColumn(int index, std::string_view value);
    TColumnLists SplitColumns() const;
    // Renders into the back buffer and, when asked, copies it out.
    void Render(bool copyOut);
    void Repaint() { Render(false); }
    void DrawPlates();

    bool IsOnTray(const TPelkItem& item) const;
    static int ColumnOf(std::int32_t family, const TColumnLists& columns);
    void CountFamilies(const TColumnLists& columns);
    const TTrayFamily* FindFamily(std::int32_t family) const;
    bool AnyColumnOverflows() const;
    void DrawInColumns(const TPlateGeometry& geometry);
    // The lines that the overflow layout draws: the first ColumnCount x PlateRows.
    std::size_t DrawnPlateCount() const;
    void OrderShownLinesByFamily();
    void DrawInOverflow(const TPlateGeometry& geometry);

    std::optional<TPlateGeometry> PlateGeometry() const;
    static TRect Plate(const TPlateGeometry& geometry, int column, int row);
    void DrawLine(const TPelkItem& item, const TRect& plate);
    // The line's picture fitted to the plate (the default picture when the line's file is not
    // there), else the default picture decoded as its own name says; null when neither loads.
    // The fit lies on the background colour; prepared: stored as a prepared entry.
    std::shared_ptr<const TScaledImage> FittedPicture(const TPelkItem& item, const TRect& plate,
                                                      TColor background, bool prepared = false);
    // The cache key of the file as it is now, for the plate, decoder and background colour;
    // none when no regular file is there.
    static std::optional<TImageCacheKey> PictureKey(const std::string& fileName, bool asJpeg,
                                                    const TRect& plate, TColor background);
    // The file decoded as the format names and fitted to the plate on the key's background,
    // from the cache while the file is unchanged; null when it does not decode.
    std::shared_ptr<const TScaledImage> FittedFile(const TImageCacheKey& key,
                                                   const std::string& fileName, const char* format,
                                                   const TRect& plate, bool prepared);
    // Fits InBmp into the plate on the background, keeping its proportions; a smaller one is
    // enlarged.
    void FitPicture(const TRect& plate, TColor background, TDisplayCanvas& fitted) const;
    void DrawBadge(std::int32_t quantity, int x, int y);

    TControlBounds FBounds;
    bool FEnabled = false;
    std::array<std::string, ColumnCount> FColumns;
    TColor FBackgroundColor = 0x0000FF;
    TColor FBackgroundPlateColor = 0x0000FF;
    TCanvasFont FPlateFont;
    TRenderMode FRenderMode = rmImagesOnly;
    std::int32_t FLastErrorCode = 0;
    std::string FLastErrorMessage;

    TRealRect FPlateRect{0, 0, 1, 1};
    std::vector<TPelkItem> FPelkItems;
    std::string FAmount;
    std::vector<TTrayFamily> FFamillies;
    TDisplayCanvas FBackBuffer;
    TDisplayCanvas FInBmp;
    std::shared_ptr<const TScaledImage> FOutPicture;
    TImageCache FPictureCache;
    TDisplayState FState = dsIdle;
    bool FLocked = false;
    bool FAlreadyPainting = false;
};

// Configures the tray from the skin's Tray element. A child that is absent leaves its settings
// as they are; Groups sets the column lists and opens the tray. formBounds gives the Rect
// values that are absent or no numbers. The conversion table's default visibility stands in for
// a Defaults Visibility that is absent or other than 1 or 2.
void ReadTrayFromXML(const TXmlNode& trayNode, TDisplay2007& tray,
                     const TControlBounds& formBounds);
