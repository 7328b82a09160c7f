#pragma once

// The drawing engine: texts, labels and images that skin elements describe, drawn onto the
// canvas of the current render. Element and attribute names are matched without regard to
// case. The drawing operations log their failures under "Errors_" and return; only the font
// readers and the fill let failures reach the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "display_canvas.h"
#include "image_cache.h"
#include "xml_document.h"

// How an image fills its box; a skin names them with the attribute Scale.
enum EnumImageAlterModes { iamStretchToFit, iamStretchWithAspectRatio, iamOriginal };

// "Stretch", "StretchWithRatio" and "Original" in any case; any other text gives the default.
EnumImageAlterModes ImageModeFromScale(std::string_view scale, EnumImageAlterModes defaultMode);

enum TBrushStyle { bsSolid, bsClear };

// A fresh description is all zero, as the skins' readers expect: no size, black on a black box.
struct TFontDesc {
    std::string Name;
    // Points; nothing is drawn with a size of 0 or less.
    std::int32_t Size = 0;
    TColor Color = clBlack;
    TFontStyles Style;
    // Negative: no box behind the text.
    TColor BgColor = clBlack;
    TBrushStyle BgBrushStyle = bsSolid;
    TPoint Point;
    // "center", "left" or "right" in any case; anything else is taken as "left".
    std::string Align;
    bool operator==(const TFontDesc&) const = default;
};

class TDisplayEngine {
  public:
    // The canvas of the current render and its drawing area, set by the screen controller at
    // every render; not owned.
    TDisplayCanvas* Canvas = nullptr;
    TRect CanvasRect;
    // Image folders searched after the caller's own.
    std::string SkinGraphDir;
    std::string ImageGraphDir;
    // Written and read by the order list layout.
    std::int32_t scale_linesnr = 0;
    std::int32_t scale_spacesize = 0;
    std::int32_t scale_factor = 0;
    std::int32_t scale_minfontsize = 0;
    std::int32_t scale_minspacesize = 0;
    std::int32_t scale_height = 0;
    std::string language;

    // Updates the description from the element's Font and Point children; a null element
    // changes nothing.
    void GD_GetFontDescFromFontNode(const TXmlNode& node, TFontDesc& fontDesc) const;
    // A copy of the description with the anchor and alignment of the element's Point child.
    TFontDesc GD_UpdatePointFontDescFromNode(const TXmlNode& node, const TFontDesc& fontDesc) const;
    // A copy of the description with the colours and styles of the highlight element's own
    // attributes.
    TFontDesc GD_UpdateHighLightFontDescFromNode(const TFontDesc& fontDesc,
                                                 const TXmlNode& highlightNode) const;

    // Draws the text anchored at the description's point moved by the offsets: the anchor is
    // the left end, the middle or the right end of the text's vertical centre line. A maximum
    // width above 0 cuts the text, one character at a time from its end, until it fits.
    void GD_ShowTextW(std::string_view text, const TFontDesc& fontDesc, int xOffset, int yOffset,
                      int maxWidth);
    // Draws the label's Text: the default description, updated from the label's Font and Point
    // when forceReadFont is set, else from its Point alone.
    void GD_ShowLabelFromNodeW(const TXmlNode& label, const TFontDesc& defaultFont, int maxWidth,
                               bool forceReadFont);
    // Draws a label whose text and font are read already (the lines of the order list): the
    // text at offsets (0, 0), failing as a label does.
    void GD_ShowLabelFromNodeW(std::string_view text, const TFontDesc& fontDesc, int maxWidth);
    void GD_ShowLabelFromNode(const TXmlNode& label, const TFontDesc& defaultFont);

    // Draws the image file that the element names, found in the folder, SkinGraphDir,
    // ImageGraphDir or the banners folder, in the element's box and mode.
    void GD_ShowImage(const TXmlNode& node, std::string_view folder,
                      EnumImageAlterModes defaultMode);
    // Draws the image file in the box. A file "dumpgui3" or "dumpgui4" in the program folder
    // asks for the bitmap to be saved as "actualCanvas3.bmp" before drawing or
    // "actualCanvas4.bmp" after it.
    void GD_ShowImageManual(int top, int left, int width, int height, std::int32_t blend,
                            std::string_view fileName, EnumImageAlterModes mode);

    // Fills CanvasRect with the colour of the "r,g,b" text (black when malformed).
    void GD_FillColor(std::string_view colorText);

    // Pictures are decoded and scaled once and drawn again from memory while their file stays
    // unchanged; the skin load and the package update forget them all.
    void ClearImageCache() { FImageCache.Clear(); }
    std::size_t ImageCacheBytes() const { return FImageCache.Bytes(); }
    std::uint64_t ImageCacheMisses() const { return FImageCache.Misses(); }
    void SetImageCacheBudget(std::size_t bytes) { FImageCache.SetBudgetBytes(bytes); }

    // Ahead of a screen's first drawing, without a canvas and drawing nothing: the picture that
    // GD_ShowImage or GD_ShowImageManual would draw for the same arguments is decoded and scaled
    // into the cache as a prepared entry; the font's printable characters are measured and
    // drawn on a bitmap of its own, so that the font and its glyphs are loaded.
    void PrepareImage(const TXmlNode& node, std::string_view folder,
                      EnumImageAlterModes defaultMode);
    void PrepareImageManual(int width, int height, std::string_view fileName,
                            EnumImageAlterModes mode);
    void PrepareFont(const TFontDesc& fontDesc) const;

  private:
    // The text drawing of GD_ShowTextW; throws what goes wrong.
    void DrawText(std::string_view text, const TFontDesc& fontDesc, int xOffset, int yOffset,
                  int maxWidth);

    struct TImageBox {
        int Left = 0;
        int Top = 0;
        int Width = 0;
        int Height = 0;
    };

    // An image file as the program spells it (folder and name, as log lines show it) and as it
    // is found.
    struct TImageFile {
        std::string Path;
        TFileStamp Stamp;
    };

    TDisplayCanvas& RequireCanvas() const;
    // The file in the first folder that holds it; none when no folder does.
    std::optional<TImageFile> FindImageFile(std::string_view folder,
                                            std::string_view fileName) const;
    void DrawImageFile(const TImageFile& file, const TImageBox& box, std::int32_t blend,
                       EnumImageAlterModes mode, bool withDebugDumps);
    // The picture of the file for the box, from the cache when it holds it.
    std::shared_ptr<const TScaledImage> ScaledImage(const TImageFile& file, const TImageBox& box,
                                                    EnumImageAlterModes mode,
                                                    bool prepared = false);
    // A box of negative size takes no picture unless the picture keeps its own size.
    static bool DrawsInBox(const TImageBox& box, EnumImageAlterModes mode);
    // The file and box that GD_ShowImage draws for the element; none when it draws nothing.
    std::optional<std::pair<TImageFile, TImageBox>> ImageOfNode(const TXmlNode& node,
                                                                std::string_view folder) const;

    TImageCache FImageCache;
};
