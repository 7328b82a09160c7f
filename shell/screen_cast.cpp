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

QImage GrabFormArea(QWidget& form, std::int32_t left, std::int32_t top, std::int32_t width,
                    std::int32_t height) {
    if (width <= 0 || height <= 0)
        return {};
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QPoint formOrigin = form.mapToGlobal(QPoint(0, 0));
    const QRect area(left - formOrigin.x(), top - formOrigin.y(), width, height);
    const QRect covered = area.intersected(form.rect());
    if (covered.isEmpty())
        return picture;
    // Straight into the picture: no pixmap to allocate and convert on the GUI thread.
    form.render(&picture, covered.topLeft() - area.topLeft(), QRegion(covered),
                QWidget::DrawChildren);
    return picture;
}

}  // namespace

TScreenCastSource ScreenCastSource(QWidget& form) {
    const auto formPicture = [&form](std::int32_t left, std::int32_t top, std::int32_t width,
                                     std::int32_t height) {
        return GrabScreenArea(form, left, top, width, height);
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
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return GrabDesktopArea(Left, Top, Width, Height);
    return GrabFormArea(form, Left, Top, Width, Height);
}
