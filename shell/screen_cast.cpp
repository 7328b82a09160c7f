#include "screen_cast.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <string>

#include "log_file.h"
#include "x11_desktop_picture.h"

namespace {

constexpr const char* LogCategory = "ZuvWebServer_";

QImage GrabDesktopArea(std::int32_t left, std::int32_t top, std::int32_t width,
                       std::int32_t height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    return screen->grabWindow(0, left, top, width, height)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Painted into `canvas` when nothing else holds its pixels any more (the capture's thread lets
// go of each picture once sent), so that a capture does not take and fault in a fresh
// full-screen block on the GUI thread each time; a picture still held is left as it is.
QImage GrabFormArea(QWidget& form, std::int32_t left, std::int32_t top, std::int32_t width,
                    std::int32_t height, QImage& canvas) {
    if (width <= 0 || height <= 0)
        return {};
    const QSize size(width, height);
    if (canvas.size() != size || !canvas.isDetached())
        canvas = QImage(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QPoint formOrigin = form.mapToGlobal(QPoint(0, 0));
    const QRect area(left - formOrigin.x(), top - formOrigin.y(), width, height);
    const QRect covered = area.intersected(form.rect());
    if (!covered.isEmpty()) {
        // Straight into the picture: no pixmap to allocate and convert on the GUI thread.
        form.render(&canvas, covered.topLeft() - area.topLeft(), QRegion(covered),
                    QWidget::DrawChildren);
    }
    return canvas;
}

QImage GrabArea(QWidget& form, std::int32_t left, std::int32_t top, std::int32_t width,
                std::int32_t height, QImage& canvas) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return GrabDesktopArea(left, top, width, height);
    return GrabFormArea(form, left, top, width, height, canvas);
}

}  // namespace

TScreenCastSource ScreenCastSource(QWidget& form) {
    const auto formPicture = [&form, canvas = std::make_shared<QImage>()](
                                 std::int32_t left, std::int32_t top, std::int32_t width,
                                 std::int32_t height) {
        return GrabArea(form, left, top, width, height, *canvas);
    };
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {formPicture, TGrabThread::Gui};
    std::string failure;
    std::shared_ptr<TX11DesktopPicture> desktop = TX11DesktopPicture::Connect(failure);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!desktop || screen == nullptr) {
        V_LogFile(LogCategory, "Screen cast takes the desktop on the GUI thread: " +
                                   (desktop ? std::string("no primary screen") : failure));
        return {formPicture, TGrabThread::Gui};
    }
    // The area is given on the primary screen; the picture is taken from the whole desktop.
    const QPoint screenOrigin = screen->geometry().topLeft();
    return {[desktop, screenOrigin](std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height) {
                std::string reason;
                QImage picture =
                    desktop->Take(QRect(screenOrigin + QPoint(left, top), QSize(width, height)),
                                  reason);
                if (picture.isNull())
                    V_LogFile(LogCategory, "Desktop picture not taken: " + reason);
                return picture;
            },
            TGrabThread::Capture};
}

QImage GrabScreenArea(QWidget& form, std::int32_t Left, std::int32_t Top, std::int32_t Width,
                      std::int32_t Height) {
    QImage canvas;
    return GrabArea(form, Left, Top, Width, Height, canvas);
}
