#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "display_canvas.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "temp_folder.h"

namespace drawing_test {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

// A program folder of its own on a fixed day, with a running log writer whose lines a test can
// read once the writer has stopped.
class TDrawingTest : public testing::Test {
  protected:
    TDrawingTest() : FClock(*TryEncodeDateTime({2026, 3, 9, 10, 0, 0, 0})), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }

    // The lines of the category's log of the day, without their time and thread.
    std::vector<std::string> LogLines(std::string_view category) {
        FWriter.reset();
        return pelk_test::LogLineTexts(FRoot.Path() / "Debug" /
                                       (std::string(category) + "260309.log"));
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
};

// Writes an image file of one colour; format as Qt names it ("PNG", "JPEG", "BMP").
inline std::string WriteSolidImage(const TTempFolder& folder, std::string_view relative, int width,
                                   int height, TColor color, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ToQRgb(color));
    const std::string path = folder / relative;
    folder.WriteFile(relative, "");
    EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
    return path;
}

inline std::string WriteImage(const TTempFolder& folder, std::string_view relative,
                              const QImage& image, const char* format) {
    const std::string path = folder / relative;
    folder.WriteFile(relative, "");
    EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
    return path;
}

// The smallest rectangle holding every pixel that differs from the background; empty (all 0)
// when there is none.
inline TRect InkBounds(const TDisplayCanvas& canvas, TColor background) {
    std::optional<TRect> bounds;
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            if (canvas.Pixel(x, y) == background)
                continue;
            if (!bounds) {
                bounds = TRect{x, y, x + 1, y + 1};
            } else {
                bounds->Left = std::min(bounds->Left, x);
                bounds->Top = std::min(bounds->Top, y);
                bounds->Right = std::max(bounds->Right, x + 1);
                bounds->Bottom = std::max(bounds->Bottom, y + 1);
            }
        }
    }
    return bounds.value_or(TRect{});
}

// The rectangle's pixels are all of the colour and the pixels just around it are not.
inline void ExpectFilledExactly(const TDisplayCanvas& canvas, const TRect& rect, TColor color) {
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const bool inside =
                x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
            if (inside) {
                ASSERT_EQ(canvas.Pixel(x, y), color) << "at " << x << "," << y;
            } else {
                ASSERT_NE(canvas.Pixel(x, y), color) << "at " << x << "," << y;
            }
        }
    }
}

inline std::ostream& operator<<(std::ostream& out, const TRect& rect) {
    return out << "(" << rect.Left << "," << rect.Top << ")-(" << rect.Right << "," << rect.Bottom
               << ")";
}

}  // namespace drawing_test

inline void PrintTo(const TRect& rect, std::ostream* out) {
    drawing_test::operator<<(*out, rect);
}
