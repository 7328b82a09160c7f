#pragma once

// Drawing pieces of the sample site's pictures: icons of food and drink, gradients and text, drawn
// with QPainter so that the pictures can be made again from this source.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <span>

enum class TSampleIcon {
    Burger,
    DoubleBurger,
    Wrap,
    Strips,
    Fries,
    OnionRings,
    Salad,
    SodaCup,
    OrangeJuice,
    Lemonade,
    Coffee,
    Sundae,
    ApplePie,
    Dip,
    PaperBag,
    KidsBox,
    Plate,
    Moon,
};

// The one face of every sample picture.
QFont SampleFont(int pixelSize, bool bold);

// Draws the icon into the box, keeping a square aspect centred in it.
void DrawSampleIcon(QPainter& painter, TSampleIcon icon, const QRectF& box);
// Several icons grouped as a meal: the first large in front, the others behind it.
void DrawMealIcons(QPainter& painter, std::span<const TSampleIcon> icons, const QRectF& box);

void FillLinearGradient(QPainter& painter, const QRectF& box, const QPointF& start,
                        const QPointF& end, const QColor& from, const QColor& to);
void FillRadialGradient(QPainter& painter, const QRectF& box, const QColor& inner,
                        const QColor& outer);
// Soft translucent circles that give flat backgrounds some depth.
void DrawBubbles(QPainter& painter, const QRectF& box, const QColor& color, int seed);

// Text wrapped inside the box with the Qt alignment flags given.
void DrawTextBox(QPainter& painter, const QRectF& box, const QString& text, int pixelSize,
                 bool bold, const QColor& color, int alignment);
// A rounded label with centred text, its width fitted to the text.
void DrawPill(QPainter& painter, const QPointF& topLeft, const QString& text, int pixelSize,
              const QColor& fill, const QColor& textColor);
// The drive-through's name in letters spaced out, starting at the baseline point.
void DrawWordmark(QPainter& painter, const QPointF& baseline, int pixelSize, const QColor& color);
