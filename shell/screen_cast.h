#pragma once

#include <QImage>

#include <cstdint>

// The web server's screen-cast types (web/screen_cast.h, a header of the same name).
#include "web_server.h"

class QWidget;

// Where the screen cast's pictures of the main form come from, and on which thread they are taken.
struct TScreenCastSource {
    TScreenGrab Grab;
    TGrabThread Thread = TGrabThread::Gui;
};

// On X11 the desktop area of the primary screen, other windows included, taken on the capture's
// thread through an X connection of its own, so that the GUI thread is not held (through Qt on
// the GUI thread when no such connection can be made); on other platforms the form's picture
// (GrabScreenArea), on the GUI thread. Called on the GUI thread.
TScreenCastSource ScreenCastSource(QWidget& form);

// The picture of a screen area for the screen cast, on the GUI thread. On X11 the desktop
// area, other windows included; other platforms have no desktop picture: there the area is
// taken from the form at its screen position, and what the form does not cover stays black.
QImage GrabScreenArea(QWidget& form, std::int32_t Left, std::int32_t Top, std::int32_t Width,
                      std::int32_t Height);
