#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "event_pump.h"
#include "screen_cast.h"
#include "x11_desktop_picture.h"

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
    // Off X11 the screen cast takes this picture on the GUI thread.
    const TScreenCastSource source = ScreenCastSource(FForm);
    EXPECT_EQ(source.Thread, TGrabThread::Gui);
    EXPECT_TRUE(source.Grab(origin.x() - 50, origin.y() - 50, 500, 250) == picture);
}

// A capture paints into the last capture's pixels once nothing holds that picture any more, and
// never into a picture still held.
TEST_F(ScreenAreaGrabTest, TheScreenCastPaintsOverAPictureOnlyOnceItIsLetGo) {
    const QPoint origin = FForm.mapToGlobal(QPoint(0, 0));
    const TScreenCastSource source = ScreenCastSource(FForm);
    const auto grab = [&] { return source.Grab(origin.x(), origin.y(), 400, 300); };
    QImage held = grab();
    const QImage heldAsTaken = held.copy();
    QWidget* redQuadrant = FForm.childAt(150, 30);
    ASSERT_NE(redQuadrant, nullptr);
    QPalette palette = redQuadrant->palette();
    palette.setColor(QPalette::Window, Qt::white);
    redQuadrant->setPalette(palette);

    QImage second = grab();
    EXPECT_NE(second.constBits(), held.constBits());
    EXPECT_TRUE(held == heldAsTaken) << "a picture still held was painted over";
    EXPECT_TRUE(Near(second.pixelColor(150, 30), Qt::white));

    held = QImage();
    const uchar* secondPixels = second.constBits();
    second = QImage();
    const QImage third = grab();
    EXPECT_EQ(third.constBits(), secondPixels) << "a picture let go was not painted over";
    EXPECT_TRUE(Near(third.pixelColor(150, 30), Qt::white));
    EXPECT_TRUE(Near(third.pixelColor(300, 100), Qt::green));
}

}  // namespace

namespace {

bool RunsOnX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A red form and a green window beside it, on the X display.
class DesktopAreaGrabTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!RunsOnX11())
            GTEST_SKIP() << "the desktop is taken only on X11 (run under xvfb-run)";
        FForm.setGeometry(0, 0, 200, 200);
        ColouredChild(FForm, {0, 0, 200, 200}, Qt::red);
        FBeside.setGeometry(200, 0, 200, 200);
        ColouredChild(FBeside, {0, 0, 200, 200}, Qt::green);
        FForm.show();
        FBeside.show();
    }

    QWidget FForm;
    QWidget FBeside;
};

// Taken as the screen-cast thread does: on a thread of its own while the GUI thread waits.
QImage TakeOffGuiThread(const TScreenCastSource& source, int left, int top, int width,
                        int height) {
    return std::async(std::launch::async, [&] { return source.Grab(left, top, width, height); })
        .get();
}

bool RedAndGreen(const QImage& picture) {
    return !picture.isNull() && Near(picture.pixelColor(100, 100), Qt::red) &&
           Near(picture.pixelColor(300, 100), Qt::green);
}

// The desktop, other windows included, without the GUI thread: it is blocked meanwhile.
TEST_F(DesktopAreaGrabTest, OtherWindowsInTheAreaAreIncludedOffTheGuiThread) {
    const TScreenCastSource source = ScreenCastSource(FForm);
    ASSERT_EQ(source.Thread, TGrabThread::Capture);
    QImage picture;
    pelk_test::PumpUntil(
        [&] {
            picture = TakeOffGuiThread(source, 0, 0, 400, 200);
            return RedAndGreen(picture);
        },
        10s);
    ASSERT_EQ(picture.size(), QSize(400, 200));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_TRUE(RedAndGreen(picture));

    // Reaching 100 pixels past the 800 x 600 screen's right and bottom edges: black beyond.
    const QImage edge = TakeOffGuiThread(source, 700, 500, 200, 200);
    ASSERT_EQ(edge.size(), QSize(200, 200));
    EXPECT_EQ(edge.pixel(150, 50), qRgb(0, 0, 0));
    EXPECT_EQ(edge.pixel(50, 150), qRgb(0, 0, 0));
    EXPECT_EQ(edge.pixel(150, 150), qRgb(0, 0, 0));
}

// Through shared memory (the X server is on this machine) and through GetImage: one picture,
// also where the area is only partly on the screen.
TEST_F(DesktopAreaGrabTest, SharedMemoryAndGetImageGiveTheSamePicture) {
    std::string failure;
    const auto shared = TX11DesktopPicture::Connect(failure);
    ASSERT_TRUE(shared) << failure;
    const auto plain =
        TX11DesktopPicture::Connect(failure, TX11DesktopPicture::TTransfer::GetImageOnly);
    ASSERT_TRUE(plain) << failure;
    QImage picture;
    pelk_test::PumpUntil(
        [&] {
            picture = shared->Take(QRect(0, 0, 400, 200), failure);
            return RedAndGreen(picture);
        },
        10s);
    EXPECT_TRUE(shared->SharedMemoryUsed());
    for (const QRect area : {QRect(0, 0, 400, 200), QRect(-30, -20, 300, 100),
                             QRect(150, 100, 800, 600)}) {
        SCOPED_TRACE(std::to_string(area.x()) + "," + std::to_string(area.y()));
        const QImage throughShared = shared->Take(area, failure);
        const QImage throughReply = plain->Take(area, failure);
        ASSERT_EQ(throughShared.size(), area.size()) << failure;
        EXPECT_TRUE(throughShared == throughReply);
    }
    EXPECT_FALSE(plain->SharedMemoryUsed());
    EXPECT_TRUE(shared->Take(QRect(0, 0, 0, 10), failure).isNull());
    EXPECT_EQ(failure, "the area is empty");
}

}  // namespace
