#pragma once

// The image helpers of the drawing engine: the colour text, the JPEG and PNG loaders, the
// bilinear resizers, the fit of an image into a box and the blended draw. Failures are logged
// here ("ExceptionDisplayEngine on ..." under "Errors_", the loaders under "ImgResN_") and never
// reach the caller, unless a function says otherwise.

#include <cstdint>
#include <string_view>

#include "display_canvas.h"

// "r,g,b" in decimal to a colour; black for anything malformed.
TColor ColorFromRGBText(std::string_view text);

// Logs "ExceptionDisplayEngine on <operation>: <message>" under "Errors_".
void LogDisplayEngineFailure(std::string_view operation, std::string_view message);

// Decodes the file as the format that Qt names ("jpeg", "bmp" ...), whatever its content looks
// like. Logs nothing: throws std::runtime_error when the file cannot be read or decoded, or is
// larger than a bitmap may be.
QImage DecodeImageFile(std::string_view fileName, const char* format);

// Loads a ".jpg"/".jpeg" file (threshold 0) or a ".png" file into the bitmap, scaled to the
// bitmap's size, or at its own size when the bitmap is empty. An existing file of any other
// extension leaves the bitmap as it is, and so does a missing file.
void SmartLoadJpg(TDisplayCanvas& bitmap, std::string_view fileName);

// Decodes a JPEG file and resamples it into the bitmap (ResampleBitmap with the threshold); a
// bitmap of width 0 first takes the image's size. When the file cannot be read or decoded, or
// is larger than a bitmap may be, the line is logged under "ImgResN_" and the bitmap is black.
void LoadJpgToBitmap(std::string_view fileName, TDisplayCanvas& bitmap, std::uint8_t threshold);
// The same for a PNG file, its transparency flattened onto black; a bitmap with no pixels takes
// the image's size, and the image is stretched onto it with the plain stretch.
void LoadPngToBitmap(std::string_view fileName, TDisplayCanvas& bitmap);

// Resizes the source's pixels into the target's size: a plain copy at the same size, else
// StretchBilinear for threshold 0 and StretchBilinearWithThreshold for any other. An empty
// source leaves the target black.
void ResampleBitmap(const TDisplayCanvas& source, TDisplayCanvas& target, std::uint8_t threshold);
// Bilinear resizing in integers, each channel's quotient truncated.
void StretchBilinear(const TDisplayCanvas& source, TDisplayCanvas& target);
// Bilinear resizing in floating point, each channel rounded (halves to even); a pixel whose
// three channels are all at or under the threshold becomes black.
void StretchBilinearWithThreshold(const TDisplayCanvas& source, TDisplayCanvas& target,
                                  std::uint8_t threshold);

// The size of the image shrunk or enlarged to touch the box on one side, keeping its
// proportions within the ratio rounded to two decimals. A box side of 0, or a ratio that rounds
// to 0, is logged and gives the box size.
void CalculateBoundsInMaxValues(int boxWidth, int boxHeight, int imageWidth, int imageHeight,
                                int& newWidth, int& newHeight);

// Draws the bitmap at (x, y): opaque when the low 8 bits of blend are 0, else through
// AlphaBlendOnCanvas with them as the constant alpha.
void DrawWithBlend(int x, int y, std::int32_t blend, TDisplayCanvas& canvas,
                   const TDisplayCanvas& bitmap);
// Composes the bitmap onto the canvas at (x, y) with the constant alpha; 1 when drawn, 0 (and a
// log line) when the bitmap has no pixels.
int AlphaBlendOnCanvas(const TDisplayCanvas& bitmap, TDisplayCanvas& canvas, int x, int y,
                       std::uint8_t blend);
