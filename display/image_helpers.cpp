/*
 * Turns JPEG and PNG files into bitmaps and draws them. DecodeImageFile reads a file as one named
 * format; the loaders decode into a scratch bitmap, then resample (JPEG) or stretch (PNG) it into
 * the caller's bitmap, which takes the image's size when unsized. The two bilinear resizers weigh
 * the four nearest source pixels, one in integers, one in floating point with a black cut-off.
 * CalculateBoundsInMaxValues fits an image into a box by the larger of two rounded ratios, and
 * DrawWithBlend picks an opaque or blended draw.
 */
#include "image_helpers.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "log_file.h"
#include "paths.h"
#include "pixel_block_pool.h"
#include "rounding.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

constexpr std::string_view LoaderLogCategory = "ImgResN_";
constexpr std::string_view DivisionByZero = "Floating point division by zero";

// What went wrong while loading an image file; the names appear in the loader's log lines.
class EImageDecode : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    static constexpr std::string_view ClassName = "EImageDecode";
};

class EImageConvert : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    static constexpr std::string_view ClassName = "EImageConvert";
};

// The extension of the file name, its dot included; empty when the last component has none.
std::string_view FileExtension(std::string_view fileName) {
    // The last dot or slash decides: "dir.v2/file" ends in a slash and has no extension, while
    // "a/b.JPG" gives ".JPG".
    const std::size_t at = fileName.find_last_of("./\\");
    if (at == std::string_view::npos || fileName[at] != '.')
        return {};
    return fileName.substr(at);
}

// Rethrown as EImageDecode so an oversized picture lands in the same catch in DecodeIntoScratch as
// an unreadable file.
void CheckDecodedSize(const QSize& size) {
    try {
        CheckBitmapSize(size.width(), size.height());
    } catch (const std::exception& e) {
        throw EImageDecode(e.what());
    }
}

// Lines read: text "file" - ClassName: message.
void LogLoaderFailure(std::string_view text, std::string_view fileName, std::string_view className,
                      std::string_view message) {
    V_LogFile(LoaderLogCategory, std::string(text) + " \"" + std::string(fileName) + "\" - " +
                                     std::string(className) + ": " + std::string(message));
}

// Decodes the file into scratch at the image's own size. On failure the line is logged, the
// target is black all over and the result is false.
bool DecodeIntoScratch(std::string_view fileName, const char* format, TDisplayCanvas& scratch,
                       TDisplayCanvas& target) {
    // Only EImageDecode is caught here; a failed Assign is caught inside and logged as a
    // conversion failure. Either way the caller's target, not the scratch, is filled black.
    try {
        const QImage decoded = DecodeImageFile(fileName, format);
        try {
            scratch.Assign(decoded);
            return true;
        } catch (const std::exception& e) {
            LogLoaderFailure("Jpeg assignment to Bitmap failed for", fileName,
                             EImageConvert::ClassName, e.what());
        }
    } catch (const EImageDecode& e) {
        LogLoaderFailure("Error loading Jpeg file", fileName, EImageDecode::ClassName, e.what());
    }
    target.FillRect(target.ClientRect(), clBlack);
    return false;
}

// False when there is nothing to resize into; an empty source leaves the target black.
bool HasPixelsToResize(const TDisplayCanvas& source, TDisplayCanvas& target) {
    // An empty target is left as it is; only a non-empty target over an empty source is filled
    // black.
    if (target.Empty())
        return false;
    if (source.Empty()) {
        target.FillRect(target.ClientRect(), clBlack);
        return false;
    }
    return true;
}

// A ratio of 0.6667 becomes 66.67, rounds to 67 and returns 0.67.
double RoundToHundredths(double value) {
    return static_cast<double>(RoundHalfEven(value * 100.0)) / 100.0;
}

}  // namespace

QImage DecodeImageFile(std::string_view fileName, const char* format) {
    QImageReader reader(QString::fromStdString(ResolvePath(fileName)), format);
    // The named format is used even when the content looks like another, and orientation metadata
    // is not applied, so pixels keep their stored order.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    // When the header announces a size it is checked before any pixels are allocated, and the
    // reader fills an image from ProgramPixelBlocks.
    const QSize announced = reader.size();
    QImage image;
    if (announced.isValid()) {
        CheckDecodedSize(announced);
        // The reader decodes into an image of the picture's size and format instead of
        // allocating one.
        image = ProgramPixelBlocks().NewImage(announced, reader.imageFormat());
    }
    if (!reader.read(&image))
        throw EImageDecode(reader.errorString().toStdString());
    // Checked again because the reader may announce no size or decode another size than announced.
    CheckDecodedSize(image.size());
    return image;
}

TColor ColorFromRGBText(std::string_view text) {
    return StrToColorRGB(text);
}

void LogDisplayEngineFailure(std::string_view operation, std::string_view message) {
    V_LogFile("Errors_",
              "ExceptionDisplayEngine on " + std::string(operation) + ": " + std::string(message));
}

bool SmartLoadJpg(TDisplayCanvas& bitmap, std::string_view fileName) {
    try {
        // A missing file gives false before the extension is read; an extension other than the
        // three also gives false with the bitmap untouched.
        if (!FileExists(fileName))
            return false;
        const std::string_view extension = FileExtension(fileName);
        if (SameText(extension, ".jpg") || SameText(extension, ".jpeg"))
            return LoadJpgToBitmap(fileName, bitmap, 0);
        if (SameText(extension, ".png"))
            return LoadPngToBitmap(fileName, bitmap);
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("SmartLoadJpg", e.what());
    }
    return false;
}

bool LoadJpgToBitmap(std::string_view fileName, TDisplayCanvas& bitmap, std::uint8_t threshold) {
    TDisplayCanvas scratch;
    if (!DecodeIntoScratch(fileName, "jpeg", scratch, bitmap))
        return false;
    // The bitmap takes the decoded size, so the resample below becomes a plain row copy.
    if (bitmap.Width() == 0)
        bitmap.SetSize(scratch.Width(), scratch.Height());
    ResampleBitmap(scratch, bitmap, threshold);
    return true;
}

bool LoadPngToBitmap(std::string_view fileName, TDisplayCanvas& bitmap) {
    TDisplayCanvas scratch;
    if (!DecodeIntoScratch(fileName, "png", scratch, bitmap))
        return false;
    if (bitmap.Empty())
        bitmap.SetSize(scratch.Width(), scratch.Height());
    bitmap.StretchDraw(bitmap.ClientRect(), scratch);
    return true;
}

void ResampleBitmap(const TDisplayCanvas& source, TDisplayCanvas& target, std::uint8_t threshold) {
    if (target.Empty())
        return;
    // Same size: rows are copied pixel for pixel, alpha included, with no interpolation.
    if (source.Width() == target.Width() && source.Height() == target.Height()) {
        for (int row = 0; row < target.Height(); ++row) {
            const std::uint32_t* from = source.ScanLine(row);
            std::copy(from, from + source.Width(), target.ScanLine(row));
        }
    } else if (threshold == 0) {
        StretchBilinear(source, target);
    } else {
        StretchBilinearWithThreshold(source, target, threshold);
    }
}

void StretchBilinear(const TDisplayCanvas& source, TDisplayCanvas& target) {
    if (!HasPixelsToResize(source, target))
        return;
    // 64-bit products: a weighted sum reaches width * height * 255, which overflows 32 bits for a
    // 4000 by 4000 target.
    const std::int64_t sourceWidth = source.Width();
    const std::int64_t sourceHeight = source.Height();
    const std::int64_t width = target.Width();
    const std::int64_t height = target.Height();
    const std::int64_t area = width * height;
    for (std::int64_t row = 0; row < height; ++row) {
        // Source row as whole part y and remainder fy over height: source height 3 into target
        // height 2, row 1 gives y 1, fy 1, halfway between rows 1 and 2.
        const std::int64_t y = sourceHeight * row / height;
        const std::int64_t fy = sourceHeight * row % height;
        const std::uint32_t* upper = source.ScanLine(static_cast<int>(y));
        // On the last source row the lower row repeats the upper one, so the read stays inside the
        // bitmap.
        const std::uint32_t* lower =
            source.ScanLine(static_cast<int>(y + 1 < sourceHeight ? y + 1 : y));
        std::uint32_t* out = target.ScanLine(static_cast<int>(row));
        std::int64_t x = 0;
        std::int64_t fx = 0;
        for (std::int64_t column = 0; column < width; ++column) {
            const std::int64_t next = x + 1 < sourceWidth ? x + 1 : x;
            // Vertical weights height - fy and fy, horizontal width - fx and fx; dividing by area
            // truncates, and the result stays within 0 to 255.
            const auto channel = [&](int (*part)(QRgb)) {
                const std::int64_t left = (height - fy) * part(upper[x]) + fy * part(lower[x]);
                const std::int64_t right =
                    (height - fy) * part(upper[next]) + fy * part(lower[next]);
                return static_cast<int>(((width - fx) * left + fx * right) / area);
            };
            // qRgb makes the pixel opaque, so source transparency is dropped.
            out[column] = qRgb(channel(qRed), channel(qGreen), channel(qBlue));
            // x and fx carry column * sourceWidth / width as quotient and remainder: width 3 into
            // 2, column 1 reaches x 1, fx 1, source column 1.5.
            fx += sourceWidth % width;
            x += sourceWidth / width;
            if (fx >= width) {
                fx -= width;
                ++x;
            }
        }
    }
}

void StretchBilinearWithThreshold(const TDisplayCanvas& source, TDisplayCanvas& target,
                                  std::uint8_t threshold) {
    if (!HasPixelsToResize(source, target))
        return;
    const int sourceWidth = source.Width();
    const int sourceHeight = source.Height();
    const double stepX = static_cast<double>(sourceWidth) / target.Width();
    const double stepY = static_cast<double>(sourceHeight) / target.Height();
    for (int row = 0; row < target.Height(); ++row) {
        const double positionY = stepY * row;
        // The min keeps the sampled row inside the source; the column below is clamped the same
        // way.
        const int y = std::min(static_cast<int>(positionY), sourceHeight - 1);
        const double dy = positionY - y;
        const std::uint32_t* upper = source.ScanLine(y);
        const std::uint32_t* lower = source.ScanLine(y + 1 < sourceHeight ? y + 1 : y);
        std::uint32_t* out = target.ScanLine(row);
        for (int column = 0; column < target.Width(); ++column) {
            const double positionX = stepX * column;
            const int x = std::min(static_cast<int>(positionX), sourceWidth - 1);
            const double dx = positionX - x;
            const int next = x + 1 < sourceWidth ? x + 1 : x;
            const auto channel = [&](int (*part)(QRgb)) {
                return (1 - dx) * ((1 - dy) * part(upper[x]) + dy * part(lower[x])) +
                       dx * ((1 - dy) * part(upper[next]) + dy * part(lower[next]));
            };
            const double red = channel(qRed);
            const double green = channel(qGreen);
            const double blue = channel(qBlue);
            // The cut-off compares unrounded values: with threshold 16, a pixel of 16.0, 10, 3
            // turns black, while 16.4, 10, 3 stays and rounds to 16, 10, 3.
            if (red <= threshold && green <= threshold && blue <= threshold) {
                out[column] = qRgb(0, 0, 0);
            } else {
                out[column] = qRgb(static_cast<int>(RoundHalfEven(red)),
                                   static_cast<int>(RoundHalfEven(green)),
                                   static_cast<int>(RoundHalfEven(blue)));
            }
        }
    }
}

bool CalculateBoundsInMaxValues(int boxWidth, int boxHeight, int imageWidth, int imageHeight,
                                int& newWidth, int& newHeight) {
    // Set to the box first, so each false return leaves the box size in the outputs.
    newWidth = boxWidth;
    newHeight = boxHeight;
    if (boxWidth == 0 || boxHeight == 0) {
        LogDisplayEngineFailure("CalculateBoundsInMaxValues", DivisionByZero);
        return false;
    }
    // The larger ratio wins so both sides fit: a 400 by 100 image in a 200 by 100 box gives 2.00
    // and 1.00, hence 200 by 50.
    const double widthRatio = RoundToHundredths(static_cast<double>(imageWidth) / boxWidth);
    const double heightRatio = RoundToHundredths(static_cast<double>(imageHeight) / boxHeight);
    const double ratio = widthRatio > heightRatio ? widthRatio : heightRatio;
    // A small image in a large box can round to 0: 1 by 1 in 1000 by 1000 gives 0.001, rounded to
    // 0.00, so the box size stays.
    if (ratio == 0) {
        LogDisplayEngineFailure("CalculateBoundsInMaxValues", DivisionByZero);
        return false;
    }
    // Held in 64 bits and range-checked, because a ratio such as 0.01 multiplies the image size by
    // 100.
    const std::int64_t width = RoundHalfEven(imageWidth / ratio);
    const std::int64_t height = RoundHalfEven(imageHeight / ratio);
    constexpr std::int64_t low = std::numeric_limits<int>::min();
    constexpr std::int64_t high = std::numeric_limits<int>::max();
    if (width < low || width > high || height < low || height > high) {
        LogDisplayEngineFailure("CalculateBoundsInMaxValues", "Integer overflow");
        return false;
    }
    newWidth = static_cast<int>(width);
    newHeight = static_cast<int>(height);
    return true;
}

void DrawWithBlend(int x, int y, std::int32_t blend, TDisplayCanvas& canvas,
                   const TDisplayCanvas& bitmap) {
    try {
        // Only the low byte counts: blend 0x1FF blends at 0xFF, while 0x100 gives alpha 0 and an
        // opaque draw.
        const auto alpha = static_cast<std::uint8_t>(blend & 0xFF);
        if (alpha == 0) {
            canvas.Draw(x, y, bitmap);
        } else {
            AlphaBlendOnCanvas(bitmap, canvas, x, y, alpha);
        }
    } catch (const std::exception& e) {
        LogDisplayEngineFailure("DrawWithBlend", e.what());
    }
}

int AlphaBlendOnCanvas(const TDisplayCanvas& bitmap, TDisplayCanvas& canvas, int x, int y,
                       std::uint8_t blend) {
    if (bitmap.Empty()) {
        LogDisplayEngineFailure("AlphaBlendOnCanvas", "The bitmap has no pixels");
        return 0;
    }
    canvas.DrawBlended(x, y, bitmap, blend);
    return 1;
}
