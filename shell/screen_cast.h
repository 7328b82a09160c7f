#pragma once

#include <QImage>

#include <cstdint>

class QWidget;

// The picture of a screen area for the screen cast, on the GUI thread. On X11 the desktop
// area, other windows included; other platforms have no desktop picture: there the area is
// taken from the form at its screen position, and what the form does not cover stays black.
QImage GrabScreenArea(QWidget& form, std::int32_t Left, std::int32_t Top, std::int32_t Width,
                      std::int32_t Height);
