/*
 * Draws skin-described labels, images and fills onto the engine's canvas. Font descriptions are
 * merged from a node's Font and Point children and from highlight attributes onto a caller's
 * defaults. DrawText measures the text, cuts it by whole code points to a maximum width, aligns it
 * around a point and centres it vertically. Images are looked up across several folders, then
 * scaled into their box by ScaledImage. The result is cached by file stamp, box size and mode,
 * which the Prepare methods fill ahead of drawing. Most GD_ entry points log exceptions through
 * LogDisplayEngineFailure instead of passing them on.
 */
#include "display_engine.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "file_utils.h"
#include "image_helpers.h"
#include "paths.h"
#include "pelk_types.h"
#include "rounding.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_helpers.h"

namespace {

// A missing attribute, whatever the case of its name, reads as the empty string.
std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// "1" sets the style, "0" clears it, anything else leaves it.
void ReadStyle(const TXmlNode& node, std::string_view name, TFontStyle style, TFontStyles& styles) {
    const std::string value = Attribute(node, name);
    if (value == "1") {
        styles.Include(style);
    } else if (value == "0") {
        styles.Exclude(style);
    }
}

void ReadStyles(const TXmlNode& node, TFontStyles& styles) {
    ReadStyle(node, "Bold", fsBold, styles);
    ReadStyle(node, "Underline", fsUnderline, styles);
    ReadStyle(node, "Italic", fsItalic, styles);
    ReadStyle(node, "StrikeOut", fsStrikeOut, styles);
}

// A missing X or Y keeps the earlier value, and an empty Alignment keeps the earlier alignment, so
// a Point child may override only some of these.
void ReadPoint(const TXmlNode& node, TFontDesc& fontDesc) {
    const TXmlNode point = FindChildNode(node, "Point");
    if (!point)
        return;
    fontDesc.Point.X = GetAttributeInt(point, "X", fontDesc.Point.X);
    fontDesc.Point.Y = GetAttributeInt(point, "Y", fontDesc.Point.Y);
    const std::string alignment = Attribute(point, "Alignment");
    if (!alignment.empty())
        fontDesc.Align = alignment;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) and then drops the lead byte. "aé" (61 C3
// A9) becomes "a". A string made only of continuation bytes becomes empty.
void RemoveLastCodePoint(std::string& text) {
    std::size_t size = text.size();
    while (size > 0 && (static_cast<unsigned char>(text[size - 1]) & 0xC0) == 0x80)
        --size;
    text.resize(size > 0 ? size - 1 : 0);
}

// The offset that centres an extent inside a larger one, halves to even.
int CentringOffset(int boxExtent, int extent) {
    // With a box of 101 and an extent of 50, the offset is 25.5, which rounds to 26. With a box of
    // 99 and an extent of 50, it is 24.5, which rounds to 24.
    return static_cast<int>(RoundHalfEven((boxExtent - extent) / 2.0));
}

// A file of that name in the program folder asks for one debug dump: it is deleted and the
// bitmap is saved under the dump name beside it.
void DumpBitmapOnRequest(const TDisplayCanvas& bitmap, std::string_view requestFile,
                         std::string_view dumpFile) {
    const std::string request = ProgramFolder() + std::string(requestFile);
    if (!FileExists(request))
        return;
    // The request file is deleted before the save, so one request gives at most one dump, even if
    // saving fails.
    DeleteFileIfExists(request);
    // A dump is a debugging aid: one that cannot be written is simply missing.
    bitmap.SaveToFile(ResolvePath(ProgramFolder(), dumpFile), "BMP");
}

}  // namespace

EnumImageAlterModes ImageModeFromScale(std::string_view scale, EnumImageAlterModes defaultMode) {
    if (SameText(scale, "StretchWithRatio"))
        return iamStretchWithAspectRatio;
    if (SameText(scale, "Original"))
        return iamOriginal;
    if (SameText(scale, "Stretch"))
        return iamStretchToFit;
    // An empty or unknown Scale gives the caller's default mode.
    return defaultMode;
}

void TDisplayEngine::GD_GetFontDescFromFontNode(const TXmlNode& node, TFontDesc& fontDesc) const {
    if (!node)
        return;
    // Only when the node exists is the background brush set to clear.
    fontDesc.BgBrushStyle = bsClear;
    if (const TXmlNode font = FindChildNode(node, "Font")) {
        const std::string name = Attribute(font, "Name");
        if (!name.empty())
            fontDesc.Name = name;
        fontDesc.Size = GetAttributeInt(font, "Size", fontDesc.Size);
        const std::string color = Attribute(font, "Color");
        if (!color.empty())
            fontDesc.Color = ColorFromRGBText(color);
        const std::string bgColor = Attribute(font, "BgColor");
        // When a Font child is present, a missing BgColor resets the background to -1 (none)
        // instead of keeping the default's colour. Without a Font child, the default's background
        // stays.
        fontDesc.BgColor = bgColor.empty() ? -1 : ColorFromRGBText(bgColor);
        ReadStyles(font, fontDesc.Style);
    }
    // The Point child is read even when there is no Font child.
    ReadPoint(node, fontDesc);
}

TFontDesc TDisplayEngine::GD_UpdatePointFontDescFromNode(const TXmlNode& node,
                                                         const TFontDesc& fontDesc) const {
    TFontDesc result = fontDesc;
    ReadPoint(node, result);
    return result;
}

TFontDesc TDisplayEngine::GD_UpdateHighLightFontDescFromNode(const TFontDesc& fontDesc,
                                                             const TXmlNode& highlightNode) const {
    // If an exception occurs, the partly updated copy is still returned after the failure is
    // logged.
    TFontDesc result = fontDesc;
    try {
        const std::string color = Attribute(highlightNode, "Color");
        if (!color.empty())
            result.Color = ColorFromRGBText(color);
        // DrawText chooses a background from BgColor >= 0 alone. A highlight without BgColor
        // therefore keeps the base font's background colour even though the brush is set to clear.
        result.BgBrushStyle = bsClear;
        const std::string bgColor = Attribute(highlightNode, "BgColor");
        if (!bgColor.empty()) {
            result.BgColor = ColorFromRGBText(bgColor);
            result.BgBrushStyle = bsSolid;
        }
        ReadStyles(highlightNode, result.Style);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_UpdateHighLightFontDescFromNode", e.what());
    }
    return result;
}

void TDisplayEngine::DrawText(std::string_view text, const TFontDesc& fontDesc, int xOffset,
                              int yOffset, int maxWidth) {
    // A size of 0 or less draws nothing, unlike TCanvasFont, which would replace it with the
    // default size.
    if (fontDesc.Size <= 0)
        return;
    TDisplayCanvas& canvas = RequireCanvas();
    canvas.SetFont({fontDesc.Name, fontDesc.Size, fontDesc.Color, fontDesc.Style});
    std::optional<TColor> background;
    if (fontDesc.BgColor >= 0)
        background = fontDesc.BgColor;

    std::string shown(text);
    const TSize whole = canvas.TextExtent(shown);
    int width = whole.Width;
    // A maxWidth of 0 or less disables cutting. Each cut removes one code point and measures
    // again, until the text fits or is empty.
    if (maxWidth > 0 && maxWidth < width) {
        while (!shown.empty() && width > maxWidth) {
            RemoveLastCodePoint(shown);
            width = canvas.TextExtent(shown).Width;
        }
    }

    // Point.X is the left edge, the centre or the right edge, depending on Align. For a width of
    // 120, centred at Point.X 200, the text starts at x = 140.
    int x = xOffset + fontDesc.Point.X;
    if (SameText(fontDesc.Align, "center")) {
        x -= width / 2;
    } else if (SameText(fontDesc.Align, "right")) {
        x -= width;
    }
    // Point.Y is the vertical centre. With a font height of 14 and Point.Y 50, the top is at 43.
    const int y = yOffset + fontDesc.Point.Y - whole.Height / 2;
    canvas.TextOut(x, y, shown, background);
}

void TDisplayEngine::GD_ShowTextW(std::string_view text, const TFontDesc& fontDesc, int xOffset,
                                  int yOffset, int maxWidth) {
    try {
        // A missing canvas throws std::logic_error inside DrawText, and that too ends up logged
        // here rather than thrown.
        DrawText(text, fontDesc, xOffset, yOffset, maxWidth);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_ShowTextW", e.what());
    }
}

void TDisplayEngine::GD_ShowLabelFromNodeW(std::string_view text, const TFontDesc& fontDesc,
                                           int maxWidth) {
    try {
        DrawText(text, fontDesc, 0, 0, maxWidth);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_ShowLabelFromNodeW", e.what());
    }
}

void TDisplayEngine::GD_ShowLabelFromNodeW(const TXmlNode& label, const TFontDesc& defaultFont,
                                           int maxWidth, bool forceReadFont) {
    try {
        // Without forceReadFont, the default font is used as it is, but the Point child still
        // positions the text.
        TFontDesc fontDesc = defaultFont;
        if (forceReadFont)
            GD_GetFontDescFromFontNode(label, fontDesc);
        fontDesc = GD_UpdatePointFontDescFromNode(label, fontDesc);
        GD_ShowTextW(Attribute(label, "Text"), fontDesc, 0, 0, maxWidth);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_ShowLabelFromNodeW", e.what());
    }
}

void TDisplayEngine::GD_ShowLabelFromNode(const TXmlNode& label, const TFontDesc& defaultFont) {
    // A max width of 0 means the label is never cut.
    GD_ShowLabelFromNodeW(label, defaultFont, 0, true);
}

void TDisplayEngine::GD_ShowImage(const TXmlNode& node, std::string_view folder,
                                  EnumImageAlterModes defaultMode) {
    try {
        // A null node, an empty File or a file found in no folder draws nothing and logs nothing.
        // Blend defaults to 255, fully opaque.
        if (!node)
            return;
        const EnumImageAlterModes mode = ImageModeFromScale(Attribute(node, "Scale"), defaultMode);
        const auto image = ImageOfNode(node, folder);
        if (!image)
            return;
        DrawImageFile(image->first, image->second, GetAttributeInt(node, "Blend", 255), mode,
                      false);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_ShowImage", e.what());
    }
}

std::optional<std::pair<TDisplayEngine::TImageFile, TDisplayEngine::TImageBox>>
TDisplayEngine::ImageOfNode(const TXmlNode& node, std::string_view folder) const {
    const std::string fileName(Trim(Attribute(node, "File")));
    if (fileName.empty())
        return std::nullopt;
    std::optional<TImageFile> file = FindImageFile(folder, fileName);
    if (!file)
        return std::nullopt;
    // Missing Left, Top, Width or Height attributes read as 0.
    const TImageBox box{GetAttributeInt(node, "Left", 0), GetAttributeInt(node, "Top", 0),
                        GetAttributeInt(node, "Width", 0), GetAttributeInt(node, "Height", 0)};
    return std::pair(std::move(*file), box);
}

void TDisplayEngine::PrepareImage(const TXmlNode& node, std::string_view folder,
                                  EnumImageAlterModes defaultMode) {
    try {
        if (!node)
            return;
        const EnumImageAlterModes mode = ImageModeFromScale(Attribute(node, "Scale"), defaultMode);
        const auto image = ImageOfNode(node, folder);
        if (image && DrawsInBox(image->second, mode))
            ScaledImage(image->first, image->second, mode, true);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("PrepareImage", e.what());
    }
}

void TDisplayEngine::PrepareImageManual(int width, int height, std::string_view fileName,
                                        EnumImageAlterModes mode) {
    try {
        const TImageBox box{0, 0, width, height};
        // The file name is used as given; it is not searched for in the image folders.
        std::optional<TFileStamp> stamp = StampRegularFile(fileName);
        if (stamp && DrawsInBox(box, mode))
            ScaledImage({std::string(fileName), std::move(*stamp)}, box, mode, true);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("PrepareImageManual", e.what());
    }
}

void TDisplayEngine::PrepareFont(const TFontDesc& fontDesc) const {
    if (fontDesc.Size <= 0)
        return;
    // The printable ASCII characters, measured so that the font and their advances load, then
    // drawn on a bitmap of the render's kind so that their glyphs are rasterised into the
    // font's glyph cache. A glyph is cached once per fraction of a pixel where it starts; the
    // lines shifted by spaces start the characters at other fractions, as an order's texts do.
    constexpr int ShiftedLines = 4;
    // The characters ' ' to '~', 95 in all.
    std::string characters;
    for (char c = ' '; c <= '~'; ++c)
        characters += c;
    TDisplayCanvas scratch(1, 1);
    scratch.SetFont({fontDesc.Name, fontDesc.Size, fontDesc.Color, fontDesc.Style});
    // Measuring with three leading spaces makes the bitmap wide enough for the longest shifted
    // line.
    const TSize extent = scratch.TextExtent(std::string(ShiftedLines - 1, ' ') + characters);
    // The glyph cache keeps glyphs of up to 64 pixels; larger ones are filled from their outlines
    // at every draw, so such a font has nothing to draw ahead, and a skin's font of any size
    // must not ask for a bitmap of its size.
    constexpr int TallestCachedLine = 128;
    if (extent.Height > TallestCachedLine)
        return;
    scratch.SetSize(std::max(extent.Width, 1), std::max(extent.Height, 1));
    // All lines are drawn at (0, 0) over each other. Only the rasterising matters, and the scratch
    // bitmap is discarded afterwards.
    for (int spaces = 0; spaces < ShiftedLines; ++spaces)
        scratch.TextOut(0, 0, std::string(spaces, ' ') + characters);
}

void TDisplayEngine::GD_ShowImageManual(int top, int left, int width, int height,
                                        std::int32_t blend, std::string_view fileName,
                                        EnumImageAlterModes mode) {
    try {
        std::optional<TFileStamp> stamp = StampRegularFile(fileName);
        if (!stamp)
            return;
        // The parameters arrive top before left, but the box takes left first. Debug dumps are
        // enabled on this path.
        DrawImageFile({std::string(fileName), std::move(*stamp)},
                      TImageBox{left, top, width, height}, blend, mode, true);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("GD_ShowImageManual", e.what());
    }
}

void TDisplayEngine::GD_FillColor(std::string_view colorText) {
    // Nothing here catches exceptions, so a missing canvas throws std::logic_error to the caller.
    RequireCanvas().FillRect(CanvasRect, ColorFromRGBText(colorText));
}

TDisplayCanvas& TDisplayEngine::RequireCanvas() const {
    if (Canvas == nullptr)
        throw std::logic_error("No canvas to draw on");
    return *Canvas;
}

std::optional<TDisplayEngine::TImageFile> TDisplayEngine::FindImageFile(
    std::string_view folder, std::string_view fileName) const {
    // Folders are tried in this order, and the first regular file found wins: the caller's folder,
    // then the skin graphics folder, then the image folder, then the banners folder under the
    // program folder.
    const std::string candidates[] = {std::string(folder), SkinGraphDir, ImageGraphDir,
                                      ProgramFolder() + BannersFolder()};
    for (const std::string& candidate : candidates) {
        std::string path = IncludeTrailingDelimiterIfNotBlank(candidate) + std::string(fileName);
        if (std::optional<TFileStamp> stamp = StampRegularFile(path))
            return TImageFile{std::move(path), std::move(*stamp)};
    }
    return std::nullopt;
}

void TDisplayEngine::DrawImageFile(const TImageFile& file, const TImageBox& box, std::int32_t blend,
                                   EnumImageAlterModes mode, bool withDebugDumps) {
    // The canvas is checked before the box, so a missing canvas throws even for a box that
    // DrawsInBox would reject.
    TDisplayCanvas& canvas = RequireCanvas();
    if (!DrawsInBox(box, mode))
        return;
    const std::shared_ptr<const TScaledImage> image = ScaledImage(file, box, mode);
    if (withDebugDumps)
        DumpBitmapOnRequest(image->Bitmap, "dumpgui3", "actualCanvas3.bmp");
    DrawWithBlend(box.Left + image->OffsetX, box.Top + image->OffsetY, blend, canvas,
                  image->Bitmap);
    if (withDebugDumps)
        DumpBitmapOnRequest(image->Bitmap, "dumpgui4", "actualCanvas4.bmp");
}

bool TDisplayEngine::DrawsInBox(const TImageBox& box, EnumImageAlterModes mode) {
    // iamOriginal ignores the box size. The other modes accept zero sides but reject negative
    // ones.
    return mode == iamOriginal || (box.Width >= 0 && box.Height >= 0);
}

std::shared_ptr<const TScaledImage> TDisplayEngine::ScaledImage(const TImageFile& file,
                                                                const TImageBox& box,
                                                                EnumImageAlterModes mode,
                                                                bool prepared) {
    // The box position is not part of the key, so one scaled bitmap serves every place it is drawn
    // at that size. A file with a new stamp gets a new entry.
    const TImageCacheKey key{file.Stamp, box.Width, box.Height, mode};
    if (const auto cached = FImageCache.Find(key)) {
        // Storing a hit again marks an entry that was first loaded by a drawing as prepared.
        if (prepared)
            FImageCache.Store(key, *cached, true);
        return *cached;
    }

    const std::string& path = file.Path;
    auto image = std::make_shared<TScaledImage>();
    TDisplayCanvas& bitmap = image->Bitmap;
    bool loaded = true;
    if (mode == iamStretchToFit) {
        bitmap.SetSize(box.Width, box.Height);
    } else if (mode == iamStretchWithAspectRatio) {
        // The picture is loaded once at its natural size only to learn that size. It is loaded
        // again below into the fitted bitmap; for example, a fitted width of 100 in a 200-wide box
        // gives OffsetX 50.
        TDisplayCanvas natural;
        loaded = SmartLoadJpg(natural, path);
        int width = 0;
        int height = 0;
        loaded = CalculateBoundsInMaxValues(box.Width, box.Height, natural.Width(),
                                            natural.Height(), width, height) &&
                 loaded;
        bitmap.SetSize(width, height);
        if (width < box.Width)
            image->OffsetX = CentringOffset(box.Width, width);
        if (height < box.Height)
            image->OffsetY = CentringOffset(box.Height, height);
    }
    // The load comes first in the && so that it runs even after an earlier failure. A failed
    // picture is still returned and drawn, but it is not cached.
    loaded = SmartLoadJpg(bitmap, path) && loaded;
    // Only a picture that loaded without a logged failure is kept, so that a failure is logged
    // at every drawing.
    if (loaded)
        FImageCache.Store(key, image, prepared);
    return image;
}
