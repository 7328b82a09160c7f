#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <optional>

#include "event_pump.h"
#include "screen_cast.h"

namespace {

using namespace std::chrono_literals;

bool Near(QColor actual, QColor expected) {
    constexpr int Tolerance = 40;
    return std::abs(actual.red() - expected.red()) <= Tolerance &&
           std::abs(actual.green() - expected.green()) <= Tolerance &&
           std::abs(actual.blue() - expected.blue()) <= Tolerance;
}

QWidget* ColouredChild(QWidget& parent, QRect area, QColor colour) {
    auto* child = new QWidget(&parent);
    child->setGeometry(area);
    child->setAutoFillBackground(true);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window, colour);
    child->setPalette(palette);
    return child;
}

// A form of four coloured quadrants with a web view in the red one, placed on the screen.
class ScreenAreaGrabTest : public testing::Test {
  protected:
    void SetUp() override {
        FForm.setGeometry(100, 50, 400, 300);
        ColouredChild(FForm, {0, 0, 200, 150}, Qt::red);
        ColouredChild(FForm, {200, 0, 200, 150}, Qt::green);
        ColouredChild(FForm, {0, 150, 200, 150}, Qt::blue);
        ColouredChild(FForm, {200, 150, 200, 150}, Qt::yellow);
        auto* view = new QWebEngineView(&FForm);
        view->setGeometry(20, 20, 100, 100);
        std::optional<bool> loaded;
        QObject::connect(view, &QWebEngineView::loadFinished, [&loaded](bool ok) { loaded = ok; });
        view->setHtml("<html><body style='margin:0;background:#ff00ff'></body></html>");
        FForm.show();
        pelk_test::PumpUntil([&] { return loaded.has_value(); }, 20s);
        ASSERT_TRUE(loaded.value_or(false));
        // The page's first frame reaches the widget a little after the load.
        pelk_test::PumpUntil(
            [&] {
                const QPoint origin = FForm.mapToGlobal(QPoint(0, 0));
                const QImage picture = GrabScreenArea(FForm, origin.x(), origin.y(), 400, 300);
                return Near(picture.pixelColor(70, 70), QColor(255, 0, 255));
            },
            10s);
    }

    QWidget FForm;
};

TEST_F(ScreenAreaGrabTest, TheFormAtItsScreenPositionWithItsWebViewAndBlackBeyond) {
    const QPoint origin = FForm.mapToGlobal(QPoint(0, 0));
    // From 50 pixels left of and above the form, reaching 50 pixels past its right edge.
    const QImage picture = GrabScreenArea(FForm, origin.x() - 50, origin.y() - 50, 500, 250);
    ASSERT_EQ(picture.size(), QSize(500, 250));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    struct TPoint {
        int X, Y;
        QColor Colour;
    };
    const TPoint points[] = {
        {10, 10, Qt::black},   {120, 120, QColor(255, 0, 255)},
        {60, 190, Qt::red},    {400, 100, Qt::green},
        {100, 230, Qt::blue},  {400, 230, Qt::yellow},
        {480, 100, Qt::black},
    };
    for (const TPoint& point : points) {
        SCOPED_TRACE(std::to_string(point.X) + "," + std::to_string(point.Y));
        EXPECT_TRUE(Near(picture.pixelColor(point.X, point.Y), point.Colour))
            << picture.pixelColor(point.X, point.Y).name().toStdString();
    }
}

}  // namespace

namespace {

// On X11 the desktop is taken: a second top-level window beside the form is in the picture.
TEST(DesktopAreaGrabTest, OtherWindowsInTheAreaAreIncluded) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the desktop is taken only on X11 (run under xvfb-run)";
    QWidget form;
    form.setGeometry(0, 0, 200, 200);
    ColouredChild(form, {0, 0, 200, 200}, Qt::red);
    QWidget beside;
    beside.setGeometry(200, 0, 200, 200);
    ColouredChild(beside, {0, 0, 200, 200}, Qt::green);
    form.show();
    beside.show();
    QImage picture;
    pelk_test::PumpUntil(
        [&] {
            picture = GrabScreenArea(form, 0, 0, 400, 200);
            return !picture.isNull() && Near(picture.pixelColor(100, 100), Qt::red) &&
                   Near(picture.pixelColor(300, 100), Qt::green);
        },
        10s);
    ASSERT_EQ(picture.size(), QSize(400, 200));
    EXPECT_TRUE(Near(picture.pixelColor(100, 100), Qt::red));
    EXPECT_TRUE(Near(picture.pixelColor(300, 100), Qt::green));
}

}  // namespace
