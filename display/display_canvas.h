#pragma once

// The one drawing surface of the display: a bitmap of 32-bit pixels (blue, green, red, unused)
// with the canvas operations the screens are drawn with. The screen's off-screen bitmap, the
// scratch bitmaps of the image loaders and the back buffers of the controls are all of this
// type. Everything drawn on a canvas goes through its single painter, which is opened by the
// first drawing and closed whenever the pixels are read or the size changes.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Colours as the skins and the order data give them: red in bits 0-7, green in bits 8-15,
// blue in bits 16-23. The top byte is not a colour and is ignored when drawing.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// Every bitmap starts this colour when it gets a new size.
constexpr TColor FreshBitmapColor = clBlack;

// Images and sizes come from content packages and skins: no bitmap gets larger than this.
constexpr int MaxBitmapSide = 16384;
constexpr std::int64_t MaxBitmapPixels = 64LL * 1024 * 1024;

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TSize&) const = default;
};

// A rectangle whose right and bottom edges lie just outside it: Left..Right-1 by Top..Bottom-1.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

class TFontStyles {
  public:
    TFontStyles() = default;
    TFontStyles(std::initializer_list<TFontStyle> styles);
    bool Contains(TFontStyle style) const { return (FBits & Bit(style)) != 0; }
    void Include(TFontStyle style) { FBits |= Bit(style); }
    void Exclude(TFontStyle style) { FBits &= ~Bit(style); }
    bool operator==(const TFontStyles&) const = default;

  private:
    static std::uint8_t Bit(TFontStyle style) { return static_cast<std::uint8_t>(1u << style); }
    std::uint8_t FBits = 0;
};

// A font by family name. Size is in points at 96 dots per inch, whatever the device; 0 or
// less takes DefaultSize.
struct TCanvasFont {
    static constexpr std::int32_t DefaultSize = 8;
    std::string Name;
    std::int32_t Size = DefaultSize;
    TColor Color = clBlack;
    TFontStyles Style;
    bool operator==(const TCanvasFont&) const = default;
};

// Pixel height of a font of that many points at 96 dots per inch, at most MaxBitmapSide.
int FontPixelSize(std::int32_t points);

// Throws std::invalid_argument for a negative side and std::length_error for a size beyond
// MaxBitmapSide or MaxBitmapPixels.
void CheckBitmapSize(std::int64_t width, std::int64_t height);

class TDisplayCanvas {
  public:
    TDisplayCanvas();
    // Throws as CheckBitmapSize does.
    TDisplayCanvas(int width, int height);
    ~TDisplayCanvas();
    TDisplayCanvas(const TDisplayCanvas&) = delete;
    TDisplayCanvas& operator=(const TDisplayCanvas&) = delete;

    // A bitmap may have one side 0 and the other not; it has no pixels then.
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FImage.isNull(); }
    TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    // A new size whose every pixel is FreshBitmapColor; throws as CheckBitmapSize does.
    void SetSize(int width, int height);
    // Takes the image's size, and its pixels composed onto FreshBitmapColor (source over), so
    // that transparent pixels show that colour; an opaque image's pixels are shared until the
    // canvas or the image is drawn on.
    void Assign(const QImage& image);

    // The pixels, up to date.
    const QImage& Image() const;
    // Row y of pixels for direct work, up to date; 0xFFRRGGBB each. Nothing else may draw on
    // the canvas while the row is in use.
    std::uint32_t* ScanLine(int y);
    const std::uint32_t* ScanLine(int y) const;
    TColor Pixel(int x, int y) const;

    void SetFont(const TCanvasFont& font);
    const TCanvasFont& Font() const { return FFont; }
    // Width and height (ascent + descent) of the text in the current font.
    TSize TextExtent(std::string_view text) const;
    // The text's top-left corner at (x, y), its baseline at y + ascent, in the font's colour.
    // With a background colour the text's box of exactly its extent is filled first.
    void TextOut(int x, int y, std::string_view text,
                 std::optional<TColor> background = std::nullopt);

    // Fills the rectangle, its right and bottom edges excluded.
    void FillRect(const TRect& rect, TColor color);
    // Fills the rectangle as FillRect does and frames it: its outermost pixels take the frame
    // colour, the ones inside them the fill colour.
    void Rectangle(const TRect& rect, TColor frame, TColor fill);
    // Copies the source's pixels with (x, y) as their top-left corner.
    void Draw(int x, int y, const TDisplayCanvas& source);
    // Composes the source at (x, y) with one constant opacity, alpha out of 255.
    void DrawBlended(int x, int y, const TDisplayCanvas& source, std::uint8_t alpha);
    // Copies the source's pixels except those exactly of the transparent colour.
    void DrawTransparent(int x, int y, const TDisplayCanvas& source, TColor transparentColor);
    // Stretches the source over the rectangle, each pixel taken from its nearest source pixel.
    void StretchDraw(const TRect& target, const TDisplayCanvas& source);
    // Draws a Qt image at (x, y) with its own transparency, source over.
    void DrawImage(int x, int y, const QImage& image);

    // Writes the pixels to a file in the format that Qt names ("BMP", "PNG" ...).
    bool SaveToFile(std::string_view fileName, const char* format) const;

  private:
    QFontMetrics Metrics() const;
    QPainter& Painter();
    void EndPainting() const;
    // The canvas's pixels and size from now on; measured extents are forgotten.
    void TakePixels(QImage image, int width, int height);
    // Writes combine(source pixel, own pixel) over each own pixel that the source covers at
    // (x, y); the source may be this bitmap.
    template <typename Combine>
    void CombinePixels(int x, int y, const TDisplayCanvas& source, Combine combine);

    int FWidth = 0;
    int FHeight = 0;
    // Null while the bitmap has no pixels.
    QImage FImage;
    // Open only between a drawing and the next read of the pixels.
    mutable std::unique_ptr<QPainter> FPainter;
    TCanvasFont FFont;
    QFont FQtFont;
    // Extents measured on this bitmap by font and text, since screens measure the same texts at
    // every render; forgotten when the bitmap changes size, and when too many are kept.
    mutable std::unordered_map<std::string, TSize> FExtents;
};

// The colour as Qt takes it, and back.
QColor ToQColor(TColor color);
QRgb ToQRgb(TColor color);
TColor FromQRgb(QRgb rgb);
