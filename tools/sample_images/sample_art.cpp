/*
 * Draws the pieces of the sample pictures: food and drink icons, gradient fills, bubble patterns
 * and text. DrawSampleIcon sets up a TIconSpace, which maps a 100 x 100 design space onto a
 * centred square of the target box and turns the pen off, then hands the painter to one icon
 * function. The icon functions paint back to front, so whatever is drawn later covers what came
 * before. Most of them start with a shared shadow. DrawMealIcons lays several icons out by calling
 * DrawSampleIcon once per sub-box. The fill and text helpers save and restore the painter state
 * they change, or draw with fillRect, so the caller's pen, brush and font come back as they were.
 */
#include "sample_art.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Every icon is drawn in a 100 x 100 space that the painter maps onto the icon's box.
class TIconSpace {
  public:
    // The shorter side sets the scale so the icon stays square. The origin is moved to the
    // top-left of that square, centred in the box. Example: a 200 x 100 box gives side 100, origin
    // (50, 0) and scale 1. save() comes first so that the destructor's restore() undoes the
    // translation, the scale and the pen change together.
    TIconSpace(QPainter& painter, const QRectF& box) : FPainter(painter) {
        const double side = std::min(box.width(), box.height());
        FPainter.save();
        FPainter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
        FPainter.scale(side / 100.0, side / 100.0);
        FPainter.setPen(Qt::NoPen);
    }
    // Pairs with the save() in the constructor, so the painter's transform and pen last only as
    // long as this object.
    ~TIconSpace() { FPainter.restore(); }
    // Copying is deleted because each copy would call restore() once more than save() was called.
    TIconSpace(const TIconSpace&) = delete;
    TIconSpace& operator=(const TIconSpace&) = delete;

  private:
    // Held by reference, so the painter must outlive this object.
    QPainter& FPainter;
};

// Colours shared by several icon functions below.
const QColor BunLight(0xF0, 0xB0, 0x4E);
const QColor BunDark(0xC7, 0x7A, 0x24);
const QColor Patty(0x6B, 0x3A, 0x1E);
const QColor Cheese(0xF6, 0xC9, 0x45);
const QColor Lettuce(0x5D, 0xB0, 0x43);
const QColor Golden(0xDE, 0x9B, 0x35);
const QColor GoldenEdge(0xA8, 0x6A, 0x1C);
const QColor GlassEdge(0xB8, 0xC7, 0xD3);

// Degrees are measured from the +x axis. Qt's y axis points down, so positive angles turn
// clockwise on screen. Example: radius 10 at 90 degrees gives centre + (0, 10), directly below the
// centre.
QPointF OnCircle(const QPointF& centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

// A five-pointed star standing on two points.
QPolygonF Star(const QPointF& centre, double outer, double inner) {
    // Ten vertices, 36 degrees apart, alternate between the outer and inner radius. They start at
    // -90 degrees, which is straight up, so i = 0 is the top tip at (cx, cy - outer). The tips at
    // 54 and 126 degrees become the two lower points the star stands on.
    QPolygonF star;
    for (int i = 0; i < 10; ++i)
        star << OnCircle(centre, i % 2 == 0 ? outer : inner, i * 36 - 90);
    return star;
}

// The gradient runs along y only, from top to bottom in the current coordinates. Qt's default pad
// spread continues the end colours outside that range.
QLinearGradient VerticalGradient(double top, double bottom, const QColor& from, const QColor& to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A translucent ellipse spanning x 14 to 86 and 8 units tall. Each caller draws it first so the
// food sits on top of it.
void DrawShadow(QPainter& painter, double top) {
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(14, top, 72, 8));
}

// Both cubic control points sit 8 above top, so the dome's peak lands near top. At t = 0.5 the
// curve's y is 0.25 * bottom + 0.75 * (top - 8); for top 20 and bottom 50 that is 21.5.
// closeSubpath adds the flat base from x 86 back to x 14. The seeds are placed relative to top so
// they move with the dome.
void DrawBun(QPainter& painter, double top, double bottom) {
    QPainterPath dome;
    dome.moveTo(14, bottom);
    dome.cubicTo(14, top - 8, 86, top - 8, 86, bottom);
    dome.closeSubpath();
    painter.setBrush(VerticalGradient(top, bottom, BunLight, BunDark));
    painter.drawPath(dome);
    painter.setBrush(QColor(0xFF, 0xF4, 0xDC));
    const std::array<QPointF, 6> seeds = {QPointF(34, top + 8),  QPointF(48, top + 4),
                                          QPointF(62, top + 8),  QPointF(40, top + 16),
                                          QPointF(56, top + 15), QPointF(70, top + 17)};
    for (const QPointF& seed : seeds)
        painter.drawEllipse(seed, 2.6, 1.5);
}

// Eight quadratic segments, each 10 units wide, cover x 10 to 90. Their control points alternate 9
// below and 3 above y, which waves the top edge. Example: i = 0 curves through control (15, y + 9)
// to (20, y + 3). The two lineTo calls then close a strip at y + 6.
void DrawLettuce(QPainter& painter, double y) {
    QPainterPath leaf;
    leaf.moveTo(10, y);
    for (int i = 0; i < 8; ++i)
        leaf.quadTo(15 + i * 10, y + (i % 2 == 0 ? 9 : -3), 20 + i * 10, y + 3);
    leaf.lineTo(90, y + 6);
    leaf.lineTo(10, y + 6);
    leaf.closeSubpath();
    painter.setBrush(Lettuce);
    painter.drawPath(leaf);
}

// The top edge runs from x 12 to 88 and the bottom edge sits at y + 5, except for two drips that
// reach y + 12 and y + 10.
void DrawCheese(QPainter& painter, double y) {
    QPolygonF slice;
    slice << QPointF(12, y) << QPointF(88, y) << QPointF(84, y + 5) << QPointF(66, y + 5)
          << QPointF(60, y + 12) << QPointF(54, y + 5) << QPointF(30, y + 5) << QPointF(24, y + 10)
          << QPointF(19, y + 5);
    painter.setBrush(Cheese);
    painter.drawPolygon(slice);
}

// The corner radius is half of the 11-unit height, so both ends are fully round. The shading runs
// from a lighter top to the base colour.
void DrawPatty(QPainter& painter, double y) {
    painter.setBrush(VerticalGradient(y, y + 11, Patty.lighter(125), Patty));
    painter.drawRoundedRect(QRectF(11, y, 78, 11), 5.5, 5.5);
}

// A radius of 6 on a 12-unit height rounds both ends fully.
void DrawBottomBun(QPainter& painter, double y) {
    painter.setBrush(VerticalGradient(y, y + 12, BunLight, BunDark));
    painter.drawRoundedRect(QRectF(14, y, 72, 12), 6, 6);
}

// The layers are drawn from top to bottom. Each one starts a little above where the previous one
// ends, so it covers that layer's lower edge. Example: in the single burger the bun ends at 50 and
// the lettuce starts at 48. The patty spans 59 to 70, and the bottom bun starts at 71. The double
// version raises the bun by 8 to make room for the second cheese and patty.
void DrawBurger(QPainter& painter, bool isDouble) {
    DrawShadow(painter, 86);
    if (isDouble) {
        DrawBun(painter, 12, 38);
        DrawLettuce(painter, 36);
        DrawCheese(painter, 42);
        DrawPatty(painter, 47);
        DrawCheese(painter, 57);
        DrawPatty(painter, 62);
        DrawBottomBun(painter, 74);
    } else {
        DrawBun(painter, 20, 50);
        DrawLettuce(painter, 48);
        DrawCheese(painter, 54);
        DrawPatty(painter, 59);
        DrawBottomBun(painter, 71);
    }
}

// Everything inside save/restore is drawn relative to (50, 50) and turned -28 degrees. The end
// ellipse at x 22 to 42 is the open end of the wrap, and the filling blobs drawn after it sit on
// that end.
void DrawWrap(QPainter& painter) {
    DrawShadow(painter, 80);
    painter.save();
    painter.translate(50, 50);
    painter.rotate(-28);
    painter.setBrush(VerticalGradient(-16, 16, QColor(0xF6, 0xE3, 0xB5), QColor(0xDC, 0xB8, 0x78)));
    painter.drawRoundedRect(QRectF(-38, -16, 70, 32), 14, 14);
    painter.setBrush(QColor(0xC9, 0x9E, 0x5A));
    // Odd dots drop by 10, so the speckles alternate between y -6 and +4.
    for (int i = 0; i < 4; ++i)
        painter.drawEllipse(QPointF(-26 + i * 14, -6 + (i % 2) * 10), 2.5, 1.6);
    painter.setBrush(QColor(0xF3, 0xDE, 0xA8));
    painter.drawEllipse(QRectF(22, -17, 20, 34));
    const std::array<std::pair<QPointF, QColor>, 5> filling = {{
        {QPointF(31, -8), Lettuce},
        {QPointF(34, 2), QColor(0xE9, 0x4B, 0x35)},
        {QPointF(29, 8), QColor(0xF5, 0xF0, 0xE6)},
        {QPointF(35, -2), Golden},
        {QPointF(30, 0), Lettuce.darker(120)},
    }};
    for (const auto& [centre, color] : filling) {
        painter.setBrush(color);
        painter.drawEllipse(centre, 5, 4);
    }
    painter.restore();
}

// Four strips fan out from a pivot at (50, 58). Each has its own save/restore, so the rotations do
// not add up. Each strip's rectangle runs from -44 to -4 in its rotated frame, so it points away
// from the pivot.
void DrawStrips(QPainter& painter) {
    DrawShadow(painter, 80);
    const std::array<double, 4> angles = {-38, -14, 10, 34};
    for (std::size_t i = 0; i < angles.size(); ++i) {
        painter.save();
        painter.translate(50, 58);
        painter.rotate(angles[i]);
        // The outline pen is set only for the strip body and turned off again before the dots.
        painter.setPen(QPen(GoldenEdge, 1.5));
        painter.setBrush(VerticalGradient(-40, 0, QColor(0xF2, 0xB8, 0x57), Golden));
        painter.drawRoundedRect(QRectF(-7, -44, 14, 40), 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xB0, 0x72, 0x22, 140));
        for (int dot = 0; dot < 3; ++dot)
            painter.drawEllipse(QPointF(-2 + (dot % 2) * 4, -36 + dot * 11), 1.6, 1.2);
        painter.restore();
    }
}

// The sticks are drawn before the carton so the carton hides their lower ends. Height 60 - top
// makes every stick end at y 60 whatever its top: top 12 gives height 48. That end lies below the
// carton's opening at y 44.
void DrawFries(QPainter& painter) {
    DrawShadow(painter, 88);
    const std::array<std::pair<double, double>, 9> sticks = {
        {{26, 28}, {33, 18}, {40, 24}, {46, 12}, {52, 20}, {58, 14}, {64, 22}, {70, 17}, {75, 30}}};
    painter.setPen(QPen(QColor(0xE0, 0x9A, 0x1C), 1));
    painter.setBrush(QColor(0xF9, 0xD5, 0x4E));
    for (const auto& [x, top] : sticks)
        painter.drawRect(QRectF(x - 3, top, 6, 50 - top + 10));
    painter.setPen(Qt::NoPen);
    QPolygonF carton;
    // A trapezoid that narrows from 60 units at the top to 44 at the bottom. The star is drawn
    // last, over its middle.
    carton << QPointF(20, 44) << QPointF(80, 44) << QPointF(72, 90) << QPointF(28, 90);
    painter.setBrush(VerticalGradient(44, 90, QColor(0x23, 0x9B, 0x9B), QColor(0x15, 0x6E, 0x6E)));
    painter.drawPolygon(carton);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 220));
    painter.drawPolygon(Star(QPointF(50, 66), 11, 4.5));
}

// Each ring strokes the same ellipse twice with no brush, so the centre stays hollow. A 12-wide
// dark stroke is followed by a 9-wide light one, leaving a 1.5-unit dark edge on each side. The
// third ring is drawn last and lies over the first two. The pen is turned off at the end because
// this function sets it itself.
void DrawOnionRings(QPainter& painter) {
    DrawShadow(painter, 82);
    const std::array<QRectF, 3> rings = {QRectF(14, 38, 40, 36), QRectF(44, 40, 40, 36),
                                         QRectF(28, 18, 42, 38)};
    for (const QRectF& ring : rings) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(GoldenEdge, 12));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor(0xEF, 0xB2, 0x4C), 9));
        painter.drawEllipse(ring);
    }
    painter.setPen(Qt::NoPen);
}

// The curve dips from (12, 54) down to (88, 54), and closeSubpath seals it along y 54, giving a
// half bowl. DrawSalad calls this last so the bowl covers the lower halves of the leaves and
// tomatoes.
void DrawBowl(QPainter& painter) {
    QPainterPath bowl;
    bowl.moveTo(12, 54);
    bowl.cubicTo(14, 92, 86, 92, 88, 54);
    bowl.closeSubpath();
    painter.setBrush(VerticalGradient(54, 88, QColor(0xFF, 0xFF, 0xFF), QColor(0xD6, 0xE4, 0xEC)));
    painter.drawPath(bowl);
}

void DrawSalad(QPainter& painter) {
    DrawShadow(painter, 84);
    const std::array<QPointF, 7> leaves = {QPointF(24, 50), QPointF(36, 42), QPointF(50, 38),
                                           QPointF(64, 42), QPointF(76, 50), QPointF(44, 50),
                                           QPointF(58, 50)};
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        // Even and odd leaves alternate between the base green and a lighter one.
        painter.setBrush(i % 2 == 0 ? Lettuce : Lettuce.lighter(130));
        painter.drawEllipse(leaves[i], 13, 10);
    }
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    for (const QPointF& tomato : {QPointF(38, 40), QPointF(62, 44), QPointF(50, 50)})
        painter.drawEllipse(tomato, 6, 6);
    painter.setBrush(QColor(0xCD, 0xE8, 0x9A));
    // Only the cucumber slices get an outline pen, and it is turned off again before the bowl is
    // drawn.
    painter.setPen(QPen(QColor(0x3F, 0x8A, 0x2E), 1.5));
    for (const QPointF& slice : {QPointF(28, 46), QPointF(72, 46)})
        painter.drawEllipse(slice, 6, 6);
    painter.setPen(Qt::NoPen);
    DrawBowl(painter);
}

// The straw is drawn under its own save/restore, tilted 14 degrees about (58, 20), and before the
// cup so the cup hides its lower end. The lid is drawn last, over the cup's rim.
void DrawSodaCup(QPainter& painter) {
    DrawShadow(painter, 90);
    painter.setBrush(QColor(0xD8, 0x3A, 0x3A));
    painter.save();
    painter.translate(58, 20);
    painter.rotate(14);
    painter.drawRect(QRectF(-2.5, -16, 5, 24));
    painter.restore();
    QPolygonF cup;
    cup << QPointF(28, 24) << QPointF(72, 24) << QPointF(65, 92) << QPointF(35, 92);
    painter.setBrush(VerticalGradient(24, 92, QColor(0xFF, 0xFF, 0xFF), QColor(0xDD, 0xE3, 0xE8)));
    painter.drawPolygon(cup);
    QPolygonF band;
    band << QPointF(30.5, 46) << QPointF(69.5, 46) << QPointF(67.5, 66) << QPointF(32.5, 66);
    painter.setBrush(QColor(0x8E, 0x1B, 0x22));
    painter.drawPolygon(band);
    painter.setBrush(QColor(0xC4, 0xCC, 0xD4));
    painter.drawRoundedRect(QRectF(25, 18, 50, 8), 3, 3);
}

// The caller picks the drink and fruit colours. The order is glass fill, liquid, bubbles, and then
// the glass outline with no brush, so the edge shows over the liquid. The fruit slice at the rim
// has six spokes 60 degrees apart, drawn from its centre to radius 11.
void DrawGlass(QPainter& painter, const QColor& drink, const QColor& fruit) {
    DrawShadow(painter, 90);
    QPolygonF glass;
    glass << QPointF(26, 20) << QPointF(74, 20) << QPointF(68, 92) << QPointF(32, 92);
    QPolygonF liquid;
    liquid << QPointF(28.2, 36) << QPointF(71.8, 36) << QPointF(68, 90) << QPointF(32, 90);
    painter.setBrush(QColor(0xF4, 0xF8, 0xFB, 200));
    painter.drawPolygon(glass);
    painter.setBrush(VerticalGradient(36, 90, drink.lighter(115), drink));
    painter.drawPolygon(liquid);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 110));
    for (const QPointF& bubble :
         {QPointF(40, 52), QPointF(55, 62), QPointF(46, 76), QPointF(60, 44), QPointF(52, 84)})
        painter.drawEllipse(bubble, 2.4, 2.4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(GlassEdge, 2));
    painter.drawPolygon(glass);
    painter.setPen(QPen(fruit.darker(125), 2));
    painter.setBrush(fruit);
    painter.drawEllipse(QPointF(72, 24), 13, 13);
    painter.setPen(QPen(fruit.lighter(150), 1.5));
    for (int i = 0; i < 6; ++i)
        painter.drawLine(QPointF(72, 24), OnCircle(QPointF(72, 24), 11, i * 60));
    painter.setPen(Qt::NoPen);
}

// Three steam S-curves start 12 apart at x 36, 48 and 60, and rise from y 30 to 6. The handle arc
// uses Qt's 1/16-degree units: it starts at -90 degrees and spans 180, which gives the right half
// of the ellipse. The cup body is drawn after the handle so it covers the handle's inner end.
void DrawCoffee(QPainter& painter) {
    DrawShadow(painter, 88);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 170), 3.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        QPainterPath steam;
        const double x = 36 + i * 12;
        steam.moveTo(x, 30);
        steam.cubicTo(x - 6, 22, x + 6, 16, x, 6);
        painter.drawPath(steam);
    }
    painter.setPen(QPen(QColor(0xE9, 0xE4, 0xDA), 7));
    painter.drawArc(QRectF(62, 44, 24, 26), -90 * 16, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VerticalGradient(34, 90, QColor(0xFF, 0xFD, 0xF8), QColor(0xE2, 0xDB, 0xCE)));
    painter.drawRoundedRect(QRectF(22, 34, 48, 56), 8, 8);
    painter.setBrush(QColor(0x5A, 0x33, 0x1C));
    // The dark ellipse across the top edge is the drink's surface. The red rectangle over the
    // middle is a band around the cup.
    painter.drawEllipse(QRectF(24, 32, 44, 9));
    painter.setBrush(QColor(0xC0, 0x4A, 0x2B));
    painter.drawRect(QRectF(22, 56, 48, 8));
}

// The cup, stem and foot come first. The scoops go from the largest at the bottom to the smallest
// at the top, so each higher scoop overlaps the one below. Each scoop's gradient spans its own
// rectangle. The drizzle is stroked with no brush, and the cherry is drawn after its stem so it
// covers the stem's base.
void DrawSundae(QPainter& painter) {
    DrawShadow(painter, 90);
    QPolygonF cup;
    cup << QPointF(24, 50) << QPointF(76, 50) << QPointF(62, 82) << QPointF(38, 82);
    painter.setBrush(QColor(0xF4, 0xF8, 0xFB, 220));
    painter.drawPolygon(cup);
    painter.setBrush(QColor(0xD6, 0xE4, 0xEC));
    painter.drawRect(QRectF(46, 82, 8, 6));
    painter.drawRoundedRect(QRectF(34, 86, 32, 5), 2, 2);
    const QColor cream(0xFF, 0xF6, 0xE4);
    const std::array<QRectF, 3> scoops = {QRectF(22, 36, 56, 22), QRectF(28, 24, 44, 20),
                                          QRectF(36, 14, 28, 16)};
    for (const QRectF& scoop : scoops) {
        painter.setBrush(VerticalGradient(scoop.top(), scoop.bottom(), cream, cream.darker(110)));
        painter.drawEllipse(scoop);
    }
    painter.setPen(QPen(QColor(0x5A, 0x2E, 0x14), 4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath drizzle;
    drizzle.moveTo(26, 46);
    drizzle.cubicTo(40, 34, 56, 52, 74, 42);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(drizzle);
    painter.setPen(QPen(QColor(0x3C, 0x7A, 0x2A), 2));
    painter.drawLine(QPointF(52, 10), QPointF(56, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD3, 0x1F, 0x3A));
    painter.drawEllipse(QPointF(50, 12), 6, 6);
}

// The pie is drawn relative to (50, 54) and turned -8 degrees. Three slashes 18 apart and a pale
// highlight line are stroked over the crust.
void DrawApplePie(QPainter& painter) {
    DrawShadow(painter, 78);
    painter.save();
    painter.translate(50, 54);
    painter.rotate(-8);
    painter.setBrush(VerticalGradient(-20, 20, QColor(0xF2, 0xC0, 0x6A), QColor(0xC9, 0x84, 0x2E)));
    painter.drawRoundedRect(QRectF(-38, -20, 76, 40), 9, 9);
    painter.setPen(QPen(QColor(0x8E, 0x3B, 0x1B), 3.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
        painter.drawLine(QPointF(-20 + i * 18, -10), QPointF(-12 + i * 18, 10));
    painter.setPen(QPen(QColor(0xFF, 0xE0, 0xA8, 160), 2));
    painter.drawLine(QPointF(-32, -14), QPointF(30, -14));
    painter.restore();
}

// The sauce ellipse is drawn over the cup's mouth, and a smaller, lighter ellipse adds a
// highlight.
void DrawDip(QPainter& painter) {
    DrawShadow(painter, 76);
    QPolygonF cup;
    cup << QPointF(20, 44) << QPointF(80, 44) << QPointF(72, 78) << QPointF(28, 78);
    painter.setBrush(VerticalGradient(44, 78, QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xDF, 0xE4)));
    painter.drawPolygon(cup);
    painter.setBrush(QColor(0xC6, 0x1C, 0x1C));
    painter.drawEllipse(QRectF(20, 36, 60, 16));
    painter.setBrush(QColor(0xE8, 0x4A, 0x3C));
    painter.drawEllipse(QRectF(30, 39, 26, 6));
}

// The top edge zigzags: nine points sit at the centres of nine equal slices of x 24 to 76,
// alternating between y 18 and 22. Example: i = 0 gives x = 24 + 0.5 * 52 / 9, about 26.9, at y
// 18. The polygon then continues down the sides to the base at y 92.
void DrawPaperBag(QPainter& painter) {
    DrawShadow(painter, 90);
    QPolygonF bag;
    bag << QPointF(24, 22);
    for (int i = 0; i < 9; ++i)
        bag << QPointF(24 + (i + 0.5) * 52 / 9.0, i % 2 == 0 ? 18 : 22);
    bag << QPointF(76, 22) << QPointF(78, 92) << QPointF(22, 92);
    painter.setBrush(VerticalGradient(18, 92, QColor(0xD9, 0xB3, 0x82), QColor(0xB8, 0x8B, 0x55)));
    painter.drawPolygon(bag);
    painter.setPen(QPen(QColor(0x9A, 0x70, 0x3F), 1.5));
    painter.drawLine(QPointF(24, 30), QPointF(76, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF2, 0x8C, 0x28));
    painter.drawEllipse(QPointF(50, 60), 13, 13);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter.drawRect(QRectF(48.5, 50, 3, 20));
}

// The handle is the upper half of an ellipse, 0 to 180 degrees in 1/16-degree units. It is drawn
// before the box so the box hides its ends.
void DrawKidsBox(QPainter& painter) {
    DrawShadow(painter, 90);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xE0, 0x4E, 0x8A), 6));
    painter.drawArc(QRectF(32, 10, 36, 34), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    QPolygonF box;
    box << QPointF(18, 30) << QPointF(82, 30) << QPointF(76, 92) << QPointF(24, 92);
    painter.setBrush(VerticalGradient(30, 92, QColor(0x4F, 0xA8, 0xF0), QColor(0x2B, 0x6F, 0xC2)));
    painter.drawPolygon(box);
    painter.setBrush(QColor(0xFF, 0xD2, 0x3F));
    for (const QPointF& centre : {QPointF(36, 50), QPointF(62, 46), QPointF(50, 72)})
        painter.drawPolygon(Star(centre, 8, 3.4));
}

// Draws its own offset shadow circle instead of DrawShadow, then the plate, the inner well, a fork
// with three tines on the left and a knife on the right.
void DrawPlate(QPainter& painter) {
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(QRectF(18, 20, 68, 68));
    painter.setBrush(QColor(0xF4, 0xF4, 0xF2));
    painter.drawEllipse(QRectF(16, 16, 68, 68));
    painter.setBrush(QColor(0xE1, 0xE2, 0xDF));
    painter.drawEllipse(QRectF(28, 28, 44, 44));
    painter.setBrush(QColor(0x9A, 0xA3, 0xAB));
    painter.drawRoundedRect(QRectF(6, 22, 4, 58), 2, 2);
    for (int tine = 0; tine < 3; ++tine)
        painter.drawRect(QRectF(3.5 + tine * 3.5, 16, 1.6, 14));
    painter.drawRoundedRect(QRectF(90, 16, 5, 64), 2.5, 2.5);
}

// The crescent is the disc minus an overlapping circle that is offset up and to the right. Three
// small dots beside it are stars.
void DrawMoon(QPainter& painter) {
    QPainterPath moon;
    moon.addEllipse(QRectF(14, 14, 72, 72));
    QPainterPath bite;
    bite.addEllipse(QRectF(36, 4, 64, 64));
    painter.setBrush(VerticalGradient(14, 86, QColor(0xFF, 0xF1, 0xB8), QColor(0xF2, 0xC9, 0x4C)));
    painter.drawPath(moon.subtracted(bite));
    painter.setBrush(QColor(0xFF, 0xF6, 0xD0));
    for (const QPointF& star : {QPointF(78, 76), QPointF(88, 54), QPointF(66, 90)})
        painter.drawEllipse(star, 2.4, 2.4);
}

}  // namespace

// The size is set in pixels, so the text size does not depend on the screen's DPI.
QFont SampleFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The TIconSpace lives until the function returns, so every case draws in icon space and the
// painter is restored afterwards. The switch has no default, so a value outside the enumerators
// draws nothing.
void DrawSampleIcon(QPainter& painter, TSampleIcon icon, const QRectF& box) {
    const TIconSpace space(painter, box);
    switch (icon) {
        case TSampleIcon::Burger:
            return DrawBurger(painter, false);
        case TSampleIcon::DoubleBurger:
            return DrawBurger(painter, true);
        case TSampleIcon::Wrap:
            return DrawWrap(painter);
        case TSampleIcon::Strips:
            return DrawStrips(painter);
        case TSampleIcon::Fries:
            return DrawFries(painter);
        case TSampleIcon::OnionRings:
            return DrawOnionRings(painter);
        case TSampleIcon::Salad:
            return DrawSalad(painter);
        case TSampleIcon::SodaCup:
            return DrawSodaCup(painter);
        case TSampleIcon::OrangeJuice:
            return DrawGlass(painter, QColor(0xF7, 0x94, 0x1D), QColor(0xFB, 0xA8, 0x3A));
        case TSampleIcon::Lemonade:
            return DrawGlass(painter, QColor(0xF3, 0xE9, 0x7A), QColor(0xF4, 0xE0, 0x3C));
        case TSampleIcon::Coffee:
            return DrawCoffee(painter);
        case TSampleIcon::Sundae:
            return DrawSundae(painter);
        case TSampleIcon::ApplePie:
            return DrawApplePie(painter);
        case TSampleIcon::Dip:
            return DrawDip(painter);
        case TSampleIcon::PaperBag:
            return DrawPaperBag(painter);
        case TSampleIcon::KidsBox:
            return DrawKidsBox(painter);
        case TSampleIcon::Plate:
            return DrawPlate(painter);
        case TSampleIcon::Moon:
            return DrawMoon(painter);
    }
}

// An empty span draws nothing, and a single icon fills the whole centred square. Otherwise the
// extra icons take 55% boxes along the top: odd indexes go to the right corner and even indexes to
// the left. The first icon then takes a 70% box at the bottom centre and covers the rest. Example:
// a 148 square gives extras of 81.4 and a main icon of 103.6.
void DrawMealIcons(QPainter& painter, std::span<const TSampleIcon> icons, const QRectF& box) {
    if (icons.empty())
        return;
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (icons.size() == 1)
        return DrawSampleIcon(painter, icons[0], square);
    // Back row first, so that the main icon overlaps the others.
    const double small = side * 0.55;
    for (std::size_t i = 1; i < icons.size(); ++i) {
        const double x = i % 2 == 1 ? square.right() - small : square.left();
        DrawSampleIcon(painter, icons[i], QRectF(x, square.top(), small, small));
    }
    const double large = side * 0.7;
    DrawSampleIcon(painter, icons[0],
                   QRectF(square.center().x() - large / 2, square.bottom() - large, large, large));
}

// The gradient runs between any two points. fillRect paints with it directly, so the painter's
// brush and pen are left untouched.
void FillLinearGradient(QPainter& painter, const QRectF& box, const QPointF& start,
                        const QPointF& end, const QColor& from, const QColor& to) {
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(box, gradient);
}

// The gradient is centred on the box with a radius of 0.7 times the longer side. A square's
// corners lie about 0.707 sides from its centre, so they fall just past the radius and take the
// outer colour.
void FillRadialGradient(QPainter& painter, const QRectF& box, const QColor& inner,
                        const QColor& outer) {
    QRadialGradient gradient(box.center(), std::max(box.width(), box.height()) * 0.7);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    painter.fillRect(box, gradient);
}

void DrawBubbles(QPainter& painter, const QRectF& box, const QColor& color, int seed) {
    // A fixed pattern per seed keeps the pictures the same from one generation to the next.
    static constexpr std::array<std::array<double, 3>, 6> Pattern = {{{0.82, 0.18, 0.30},
                                                                      {0.95, 0.70, 0.22},
                                                                      {0.62, 0.92, 0.16},
                                                                      {0.10, 0.85, 0.12},
                                                                      {0.40, 0.08, 0.10},
                                                                      {0.72, 0.48, 0.08}}};
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double scale = std::max(box.width(), box.height());
    // Six circles are placed as fractions of the box, with radii scaled by the box's longer side.
    // Example: a 1920 x 1080 box with seed 0 puts the first circle at (1574.4, 194.4) with radius
    // 576.
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        // The seed rotates which pattern row each slot uses, so different seeds give different
        // arrangements of the same six circles.
        const auto& [fx, fy, fr] = Pattern[(i + static_cast<std::size_t>(seed)) % Pattern.size()];
        // Odd slots mirror their x fraction, which spreads the circles across both sides.
        const double x = i % 2 == 0 ? fx : 1 - fx;
        painter.drawEllipse(QPointF(box.left() + x * box.width(), box.top() + fy * box.height()),
                            fr * scale, fr * scale);
    }
    painter.restore();
}

// Word wrap is added to whatever alignment the caller passes. save/restore puts the caller's font
// and pen back afterwards.
void DrawTextBox(QPainter& painter, const QRectF& box, const QString& text, int pixelSize,
                 bool bold, const QColor& color, int alignment) {
    painter.save();
    painter.setFont(SampleFont(pixelSize, bold));
    painter.setPen(color);
    painter.drawText(box, alignment | Qt::TextWordWrap, text);
    painter.restore();
}

// The width is the text's advance plus 0.7 * pixelSize on each side. The height is the line height
// plus 0.25 * pixelSize above and below. A corner radius of half the height makes the ends fully
// round. Example: pixelSize 44 adds 61.6 to the width and 22 to the height.
void DrawPill(QPainter& painter, const QPointF& topLeft, const QString& text, int pixelSize,
              const QColor& fill, const QColor& textColor) {
    painter.save();
    const QFont font = SampleFont(pixelSize, true);
    const QFontMetricsF metrics(font);
    const QRectF pill(topLeft, QSizeF(metrics.horizontalAdvance(text) + pixelSize * 1.4,
                                      metrics.height() + pixelSize * 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

// The letters are spaced to 118% of normal. Drawing at a point puts the text's baseline at that y.
void DrawWordmark(QPainter& painter, const QPointF& baseline, int pixelSize, const QColor& color) {
    painter.save();
    QFont font = SampleFont(pixelSize, true);
    font.setLetterSpacing(QFont::PercentageSpacing, 118);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(baseline, QStringLiteral("BRIGHTLANE DRIVE-THRU"));
    painter.restore();
}
