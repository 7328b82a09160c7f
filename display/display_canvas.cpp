/*
 * Keeps a display bitmap as a Qt RGB32 image and draws on it through one QPainter that Painter
 * opens on the first drawing. Image and ScanLine close that painter first, so the pixels they
 * return are up to date. SetSize and Assign replace the pixels through TakePixels, which closes
 * the painter and forgets the measured text extents. Blended and colour-keyed copies bypass the
 * painter and write the pixels row by row in CombinePixels. TColor keeps red in the low byte, so
 * every colour passes through ToQRgb or FromQRgb on its way to or from Qt.
 */
#include "display_canvas.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "paths.h"
#include "pixel_block_pool.h"

namespace {

// When the extent cache reaches this count, TextExtent empties it completely rather than evicting
// single entries.
constexpr std::size_t MaxKeptExtents = 4096;

QRect ToQRect(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The size is set in pixels rather than points, so measurements do not depend on the resolution Qt
// reports. An empty name keeps Qt's default family.
QFont MakeQtFont(const TCanvasFont& font) {
    QFont qtFont;
    if (!font.Name.empty())
        qtFont.setFamily(ToQString(font.Name));
    qtFont.setPixelSize(FontPixelSize(font.Size));
    qtFont.setBold(font.Style.Contains(fsBold));
    qtFont.setItalic(font.Style.Contains(fsItalic));
    qtFont.setUnderline(font.Style.Contains(fsUnderline));
    qtFont.setStrikeOut(font.Style.Contains(fsStrikeOut));
    // Skins place and cut texts by widths measured without kerning.
    qtFont.setKerning(false);
    return qtFont;
}

}  // namespace

TFontStyles::TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (const TFontStyle style : styles)
        Include(style);
}

// Worked values: 8 points gives (32 + 1) / 3 = 11 pixels for the exact 10.67, and 9 points gives
// exactly 12. The 64-bit product cannot overflow for any int32 size.
int FontPixelSize(std::int32_t points) {
    if (points <= 0)
        points = TCanvasFont::DefaultSize;
    // points * 96 / 72, rounded; an exact half never occurs.
    const std::int64_t pixels = (static_cast<std::int64_t>(points) * 4 + 1) / 3;
    return static_cast<int>(std::min<std::int64_t>(pixels, MaxBitmapSide));
}

// The sides arrive as 64-bit values, so the product cannot overflow. 8192 x 8192 is exactly
// MaxBitmapPixels and passes; 16384 x 16384 has sides within the limit but fails on the pixel
// count.
void CheckBitmapSize(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("Negative bitmap size " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    if (width > MaxBitmapSide || height > MaxBitmapSide || width * height > MaxBitmapPixels) {
        throw std::length_error("Bitmap size " + std::to_string(width) + "x" +
                                std::to_string(height) + " exceeds the limit of " +
                                std::to_string(MaxBitmapSide) + " pixels a side and " +
                                std::to_string(MaxBitmapPixels) + " pixels");
    }
}

QColor ToQColor(TColor color) {
    return QColor::fromRgb(ToQRgb(color));
}

QRgb ToQRgb(TColor color) {
    // The bytes are reordered: TColor 0x0000FF, which is red, becomes qRgb(255, 0, 0). The top
    // byte is dropped and qRgb makes the pixel opaque.
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Qt's alpha is dropped, so the top byte of the result is always 0.
TColor FromQRgb(QRgb rgb) {
    return static_cast<TColor>(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

// The Qt font is built from the default FFont, so SetFont's same-face test has a matching FQtFont
// from the start. The canvas has no pixels until it is given a size.
TDisplayCanvas::TDisplayCanvas() : FQtFont(MakeQtFont(FFont)) {}

TDisplayCanvas::TDisplayCanvas(int width, int height) : TDisplayCanvas() {
    SetSize(width, height);
}

TDisplayCanvas::~TDisplayCanvas() {
    EndPainting();
}

// Both throwing steps come before TakePixels, so a failed resize leaves the old pixels and size in
// place. With one side 0, for example 0 x 10, the sides are kept but the image stays null, and
// Empty() is true.
void TDisplayCanvas::SetSize(int width, int height) {
    CheckBitmapSize(width, height);
    QImage image;
    if (width > 0 && height > 0) {
        image = ProgramPixelBlocks().NewImage(QSize(width, height), QImage::Format_RGB32);
        if (image.isNull())
            throw std::bad_alloc();
        image.fill(ToQRgb(FreshBitmapColor));
    }
    TakePixels(std::move(image), width, height);
}

// The open painter targets the old image, so it must end before FImage is replaced. Extents are
// cleared because Metrics measures against FImage as its paint device.
void TDisplayCanvas::TakePixels(QImage image, int width, int height) {
    EndPainting();
    FImage = std::move(image);
    FWidth = width;
    FHeight = height;
    FExtents.clear();
}

void TDisplayCanvas::Assign(const QImage& image) {
    // An opaque picture in the canvas's own format composes to itself: its pixels are shared
    // instead of copied onto a fresh bitmap, which for a full-screen picture is a block that
    // the GUI thread would fault in, fill and copy. The first drawing copies them.
    if (image.format() == QImage::Format_RGB32) {
        // A null image has Format_Invalid, so it never takes this path; it goes through SetSize(0,
        // 0) instead.
        CheckBitmapSize(image.width(), image.height());
        TakePixels(image, image.width(), image.height());
        return;
    }
    SetSize(image.width(), image.height());
    DrawImage(0, 0, image);
}

const QImage& TDisplayCanvas::Image() const {
    EndPainting();
    return FImage;
}

std::uint32_t* TDisplayCanvas::ScanLine(int y) {
    EndPainting();
    // On a shared image, the non-const scanLine makes Qt deep-copy the pixels, so writes never
    // reach a picture given to Assign. y must be a row of a non-empty bitmap.
    return reinterpret_cast<std::uint32_t*>(FImage.scanLine(y));
}

const std::uint32_t* TDisplayCanvas::ScanLine(int y) const {
    EndPainting();
    return reinterpret_cast<const std::uint32_t*>(FImage.constScanLine(y));
}

TColor TDisplayCanvas::Pixel(int x, int y) const {
    return FromQRgb(Image().pixel(x, y));
}

void TDisplayCanvas::SetFont(const TCanvasFont& font) {
    // The colour is the pen's: the Qt font stays when only the colour changes.
    const bool sameFace =
        font.Name == FFont.Name && font.Size == FFont.Size && font.Style == FFont.Style;
    FFont = font;
    if (!sameFace)
        FQtFont = MakeQtFont(font);
}

QFontMetrics TDisplayCanvas::Metrics() const {
    // A bitmap without pixels has no resolution to offer; sizes are in pixels anyway.
    return Empty() ? QFontMetrics(FQtFont) : QFontMetrics(FQtFont, &FImage);
}

TSize TDisplayCanvas::TextExtent(std::string_view text) const {
    // The key holds the name, a NUL, the size digits, four style flags and the text. The colour is
    // left out because it does not change widths, and SetFont needs no cache clearing when only
    // the colour changes.
    std::string key = FFont.Name;
    key += '\0';
    key += std::to_string(FFont.Size);
    for (const TFontStyle style : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        key += FFont.Style.Contains(style) ? '1' : '0';
    key += text;
    if (const auto kept = FExtents.find(key); kept != FExtents.end())
        return kept->second;
    const QFontMetrics metrics = Metrics();
    // The height is ascent plus descent of the font, not the line spacing, so it is the same for
    // every text in one font.
    const TSize extent{metrics.horizontalAdvance(ToQString(text)),
                       metrics.ascent() + metrics.descent()};
    if (FExtents.size() >= MaxKeptExtents)
        FExtents.clear();
    FExtents.emplace(std::move(key), extent);
    return extent;
}

void TDisplayCanvas::TextOut(int x, int y, std::string_view text,
                             std::optional<TColor> background) {
    // Empty text draws nothing, not even its background box.
    if (Empty() || text.empty())
        return;
    const QString qtText = ToQString(text);
    const QFontMetrics metrics = Metrics();
    QPainter& painter = Painter();
    if (background) {
        // The box width is measured again here from the Qt metrics rather than taken from the
        // TextExtent cache.
        painter.fillRect(x, y, metrics.horizontalAdvance(qtText),
                         metrics.ascent() + metrics.descent(), ToQColor(*background));
    }
    painter.setFont(FQtFont);
    painter.setPen(ToQColor(FFont.Color));
    painter.drawText(QPoint(x, y + metrics.ascent()), qtText);
}

void TDisplayCanvas::FillRect(const TRect& rect, TColor color) {
    if (Empty() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    Painter().fillRect(ToQRect(rect), ToQColor(color));
}

void TDisplayCanvas::Rectangle(const TRect& rect, TColor frame, TColor fill) {
    FillRect(rect, frame);
    // The fill is inset by one pixel on every side. For {0,0,10,10} the inner rectangle is
    // {1,1,9,9}, 8 x 8 pixels. At a width or height of 2 or less, the inner rectangle is empty and
    // FillRect skips it, so only the frame colour shows.
    FillRect({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1}, fill);
}

void TDisplayCanvas::Draw(int x, int y, const TDisplayCanvas& source) {
    // A copy of the source keeps its pixels apart from ours when both are the same canvas.
    const QImage pixels = source.Image();
    if (Empty() || pixels.isNull())
        return;
    Painter().drawImage(x, y, pixels);
}

template <typename Combine>
void TDisplayCanvas::CombinePixels(int x, int y, const TDisplayCanvas& source, Combine combine) {
    // The pixels are written directly, so a drawing in progress ends first.
    const QImage pixels = &source == this ? source.Image().copy() : source.Image();
    // The source rectangle is clipped to this bitmap. With x = -3, a 10-pixel-wide source and a
    // 5-pixel-wide target, the area covers columns 0 to 4 and reads source columns 3 to 7. QRect's
    // right() and bottom() are inclusive, which is why the loops use <=.
    const QRect area =
        QRect(x, y, pixels.width(), pixels.height()).intersected(QRect(0, 0, FWidth, FHeight));
    if (area.isEmpty())
        return;
    EndPainting();
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const auto* from = reinterpret_cast<const QRgb*>(pixels.constScanLine(row - y));
        auto* to = reinterpret_cast<QRgb*>(FImage.scanLine(row));
        for (int column = area.left(); column <= area.right(); ++column)
            to[column] = combine(from[column - x], to[column]);
    }
}

void TDisplayCanvas::DrawBlended(int x, int y, const TDisplayCanvas& source, std::uint8_t alpha) {
    if (Empty() || source.Empty())
        return;
    // For alpha 0 the formula returns the target pixel, yet the loop below still runs over the
    // whole area.
    if (alpha == 255) {
        // The formula gives the source itself.
        Painter().drawImage(x, y, source.Image());
        return;
    }
    // Per pixel and channel src * a / 255 + dst * (1 - a / 255), rounded: a painter's opacity
    // steps in 256ths and gives other values.
    const unsigned sourceWeight = alpha;
    const unsigned targetWeight = 255u - alpha;
    // The +127 rounds to the nearest value; no ties are possible. With alpha 128, a source of 200
    // and a target of 100: (25600 + 12700 + 127) / 255 = 150.
    const auto mix = [&](int from, int to) {
        return static_cast<int>((static_cast<unsigned>(from) * sourceWeight +
                                 static_cast<unsigned>(to) * targetWeight + 127u) /
                                255u);
    };
    CombinePixels(x, y, source, [&](QRgb src, QRgb dst) {
        return qRgb(mix(qRed(src), qRed(dst)), mix(qGreen(src), qGreen(dst)),
                    mix(qBlue(src), qBlue(dst)));
    });
}

void TDisplayCanvas::DrawTransparent(int x, int y, const TDisplayCanvas& source,
                                     TColor transparentColor) {
    if (Empty() || source.Empty())
        return;
    // Each pixel is either copied or left: no blending.
    const QRgb key = ToQRgb(transparentColor);
    CombinePixels(x, y, source, [key](QRgb src, QRgb dst) { return src != key ? src : dst; });
}

void TDisplayCanvas::StretchDraw(const TRect& target, const TDisplayCanvas& source) {
    const QImage pixels = source.Image();
    if (Empty() || pixels.isNull() || target.Width() <= 0 || target.Height() <= 0)
        return;
    // The nearest-pixel result comes from the render hints that Painter sets.
    Painter().drawImage(ToQRect(target), pixels);
}

void TDisplayCanvas::DrawImage(int x, int y, const QImage& image) {
    if (Empty() || image.isNull())
        return;
    Painter().drawImage(x, y, image);
}

bool TDisplayCanvas::SaveToFile(std::string_view fileName, const char* format) const {
    // The result is Qt's save result; a failed write returns false and does not throw.
    return Image().save(ToQString(ResolvePath(fileName)), format);
}

QPainter& TDisplayCanvas::Painter() {
    // The painter is opened on first use only, and the pixel readers close it again, so one canvas
    // may alternate drawing and reading freely.
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>(&FImage);
        // Shapes and stretched images keep hard pixel edges; only text is smoothed.
        FPainter->setRenderHint(QPainter::Antialiasing, false);
        FPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    return *FPainter;
}

void TDisplayCanvas::EndPainting() const {
    // Destroying the QPainter ends painting and flushes its work. The method is const so that
    // const readers such as Image can call it.
    FPainter.reset();
}
