/*
 * Generates the sample site's pictures and writes them under a site folder. Tables of items,
 * slides, side-bar pictures and avatars describe what each picture shows. A drawing function turns
 * one entry into an opaque QImage through Paint. TPictureWriter chooses the format from the file
 * extension, writes the file and records its relative path. WriteSampleImages draws and writes
 * everything in a fixed order and returns the paths it wrote. The first failed write throws, which
 * stops the run and leaves earlier files on disk.
 */
#include "sample_images.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

#include "sample_art.h"

namespace {

using enum TSampleIcon;

// JPEG quality on Qt's 0 to 100 scale. The sizes below are in pixels.
constexpr int JpegQuality = 80;
// Item pictures are square.
constexpr int ItemSide = 180;
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr int SideBarWidth = 360;
constexpr int SideBarHeight = 760;

// Colours shared by several pictures.
const QColor Navy(0x13, 0x23, 0x3A);
const QColor Cream(0xFF, 0xF8, 0xEC);
const QColor Sunrise(0xF2, 0x8C, 0x28);
const QColor Yellow(0xFF, 0xD2, 0x3F);
const QColor SoftWhite(0xFF, 0xFF, 0xFF, 34);

// What an item picture is drawn on. The tray makes the top-left colour of pictures that are
// not JPEG transparent, so the bitmap picture stands on plain white.
enum class TGround { Warm, White, Flat };

// File is relative to graphics/items, and its extension picks the format. DrawMealIcons treats the
// first icon as the main one.
struct TItemPicture {
    const char* File;
    TGround Ground;
    std::vector<TSampleIcon> Icons;
};

// The gradient runs from the top-left to the bottom-right corner. The text fields are read as
// UTF-8.
struct TSlide {
    const char* File;
    QColor From;
    QColor To;
    const char* Headline;
    const char* Subline;
    const char* Badge;  // nullptr: none
    std::vector<TSampleIcon> Icons;
};

// A single icon over a vertical gradient, with a headline and subline below it.
struct TSideBarPicture {
    const char* File;
    QColor From;
    QColor To;
    const char* Headline;
    const char* Subline;
    TSampleIcon Icon;
};

// A function-local static is built on the first call and returned by reference from then on. Three
// entries are meals of three icons, one is a bitmap on the White ground and one is a PNG.
const std::vector<TItemPicture>& ItemPictures() {
    static const std::vector<TItemPicture> pictures = {
        {"cola.jpg", TGround::Warm, {SodaCup}},
        {"orange_juice.jpg", TGround::Warm, {OrangeJuice}},
        {"lemonade.jpg", TGround::Warm, {Lemonade}},
        {"coffee.jpg", TGround::Warm, {Coffee}},
        {"burger.jpg", TGround::Warm, {Burger}},
        {"chicken_wrap.jpg", TGround::Warm, {Wrap}},
        {"double_burger.jpg", TGround::Warm, {DoubleBurger}},
        {"chicken_strips.bmp", TGround::White, {Strips}},
        {"fries.jpg", TGround::Warm, {Fries}},
        {"onion_rings.jpg", TGround::Warm, {OnionRings}},
        {"salad.png", TGround::Warm, {Salad}},
        {"sundae.jpg", TGround::Warm, {Sundae}},
        {"apple_pie.jpg", TGround::Warm, {ApplePie}},
        {"ketchup.jpg", TGround::Warm, {Dip}},
        {"paper_bag.jpg", TGround::Warm, {PaperBag}},
        {"burger_menu.jpg", TGround::Warm, {Burger, Fries, SodaCup}},
        {"kids_menu.jpg", TGround::Warm, {KidsBox}},
        {"wrap_menu.jpg", TGround::Warm, {Wrap, Fries, Lemonade}},
        {"default.jpg", TGround::Flat, {Plate}},
    };
    return pictures;
}

// Built once, like ItemPictures. Three slides carry a badge and three pass nullptr, which
// DrawSlide skips.
const std::vector<TSlide>& Slides() {
    static const std::vector<TSlide> slides = {
        {"slide_breakfast.jpg",
         QColor(0xF7, 0x9D, 0x3C),
         QColor(0xB8, 0x3A, 0x0C),
         "Good morning!",
         "Fresh coffee and a warm apple pie, every day from 04:00.",
         nullptr,
         {Coffee, ApplePie}},
        {"slide_burgers.jpg",
         QColor(0x3A, 0x2E, 0x4A),
         QColor(0x8D, 0x1C, 0x1C),
         "Flame-grilled classics",
         "Classic and double cheeseburgers, made to order.",
         "New: double cheese",
         {DoubleBurger}},
        {"slide_drinks.jpg",
         QColor(0x1D, 0x9B, 0xB8),
         QColor(0x0B, 0x4F, 0x71),
         "Cool down",
         "Sparkling lemonade, squeezed fresh every morning.",
         nullptr,
         {Lemonade, OrangeJuice}},
        {"slide_desserts.jpg",
         QColor(0xB8, 0x3B, 0x6E),
         QColor(0x4E, 0x16, 0x42),
         "Sweet finish",
         "Apple pie and vanilla sundae for the road.",
         "Apple pie: 2 for 1",
         {Sundae, ApplePie}},
        {"slide_night.jpg",
         QColor(0x2A, 0x25, 0x66),
         QColor(0x05, 0x06, 0x1A),
         "Open late",
         "Our lane is open every night until 03:00.",
         nullptr,
         {Moon}},
        {"slide_seasonal.jpg",
         QColor(0x6A, 0xB0, 0x4C),
         QColor(0x1F, 0x5E, 0x2E),
         "Garden season",
         "Crisp salad with tomato and cucumber. Ask at the speaker.",
         "Seasonal",
         {Salad}},
    };
    return slides;
}

// Built once, like the other tables. Each entry is written under graphics/banners.
const std::vector<TSideBarPicture>& SideBarPictures() {
    static const std::vector<TSideBarPicture> pictures = {
        {"sidebar_coffee.jpg", QColor(0x7A, 0x4A, 0x2A), QColor(0x3B, 0x20, 0x12), "Hot coffee",
         "Freshly ground, all day long", Coffee},
        {"sidebar_pie.jpg", QColor(0xE0, 0x8A, 0x2C), QColor(0x9A, 0x3F, 0x12), "Apple pie",
         "Two for the price of one", ApplePie},
        {"sidebar_lemonade.jpg", QColor(0x2F, 0xB5, 0xC9), QColor(0x0E, 0x5C, 0x7A), "Lemonade",
         "Squeezed every morning", Lemonade},
        {"sidebar_sundae.jpg", QColor(0xC8, 0x4B, 0x7E), QColor(0x5E, 0x1A, 0x4C), "Sundae",
         "Vanilla with a cherry on top", Sundae},
        {"sidebar_rings.jpg", QColor(0xD9, 0xA1, 0x2E), QColor(0x8A, 0x4E, 0x10), "Onion rings",
         "Golden and crisp, with any menu", OnionRings},
    };
    return pictures;
}

// Format_RGB32 has no alpha channel, so every picture is opaque. The fill gives defined pixels
// wherever draw leaves gaps. end() finishes the painting before the image is returned. The box
// handed to draw is the whole canvas.
QImage Paint(int width, int height, const std::function<void(QPainter&, const QRectF&)>& draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    draw(painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

class TPictureWriter {
  public:
    explicit TPictureWriter(std::filesystem::path siteFolder)
        : FSiteFolder(std::move(siteFolder)) {}

    // Creates any missing parent folders first. The extension decides the format: .jpg becomes
    // JPEG, .png becomes PNG and anything else becomes BMP. Quality and optimised writing apply
    // only to JPEG. The path is recorded only after a successful write; a failure throws with Qt's
    // error text.
    void Write(const std::string& relative, const QImage& image) {
        const std::filesystem::path path = FSiteFolder / relative;
        std::filesystem::create_directories(path.parent_path());
        const std::string extension = path.extension().string();
        QImageWriter writer(QString::fromStdString(path.string()));
        writer.setFormat(extension == ".jpg" ? "jpeg" : extension == ".png" ? "png" : "bmp");
        if (extension == ".jpg") {
            writer.setQuality(JpegQuality);
            writer.setOptimizedWrite(true);
        }
        // Bitmaps are written in 24-bit colour, the depth the display's bitmap readers expect.
        const QImage stored =
            extension == ".bmp" ? image.convertToFormat(QImage::Format_RGB888) : image;
        if (!writer.write(stored))
            throw std::runtime_error("Cannot write " + path.string() + ": " +
                                     writer.errorString().toStdString());
        FWritten.push_back(relative);
    }

    // Returns a copy of the paths in the order they were written.
    std::vector<std::string> Written() const { return FWritten; }

  private:
    std::filesystem::path FSiteFolder;
    std::vector<std::string> FWritten;
};

// Each of the three grounds is handled; the switch has no default.
void DrawItemGround(QPainter& painter, const QRectF& box, TGround ground) {
    switch (ground) {
        case TGround::Warm:
            return FillRadialGradient(painter, box, Cream, QColor(0xF3, 0xD9, 0xAE));
        case TGround::White:
            return painter.fillRect(box, Qt::white);
        case TGround::Flat:
            return painter.fillRect(box, QColor(0xE6, 0xE9, 0xEC));
    }
}

// A 16-pixel inset on every side leaves a 148-pixel square for the icons.
QImage DrawItemPicture(const TItemPicture& picture) {
    return Paint(ItemSide, ItemSide, [&](QPainter& painter, const QRectF& box) {
        DrawItemGround(painter, box, picture.Ground);
        DrawMealIcons(painter, picture.Icons, box.adjusted(16, 16, -16, -16));
    });
}

// The translucent stage circle on the right, 740 pixels across, holds the icons in a 600-pixel
// square inset 70 pixels from its edge. The text column runs down the left: wordmark, headline
// aligned to its box's bottom, subline aligned to its top, and the badge below them only when it
// is not nullptr.
QImage DrawSlide(const TSlide& slide) {
    return Paint(ScreenWidth, ScreenHeight, [&](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomRight(), slide.From, slide.To);
        DrawBubbles(painter, box, SoftWhite, 0);
        const QRectF stage(1080, 170, 740, 740);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40));
        painter.drawEllipse(stage);
        DrawMealIcons(painter, slide.Icons, stage.adjusted(70, 70, -70, -70));
        DrawWordmark(painter, QPointF(120, 110), 34, QColor(255, 255, 255, 220));
        DrawTextBox(painter, QRectF(120, 300, 940, 260), QString::fromUtf8(slide.Headline), 112,
                    true, Qt::white, Qt::AlignLeft | Qt::AlignBottom);
        DrawTextBox(painter, QRectF(124, 590, 900, 160), QString::fromUtf8(slide.Subline), 50,
                    false, QColor(255, 255, 255, 230), Qt::AlignLeft | Qt::AlignTop);
        if (slide.Badge != nullptr)
            DrawPill(painter, QPointF(124, 780), QString::fromUtf8(slide.Badge), 44, Yellow, Navy);
    });
}

// The 300-pixel circle at (30, 60) and the 240-pixel icon box at (60, 90) share the centre (180,
// 210). The darkened footer band fills the last 80 pixels of the 760-pixel height.
QImage DrawSideBarPicture(const TSideBarPicture& picture) {
    return Paint(SideBarWidth, SideBarHeight, [&](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomLeft(), picture.From, picture.To);
        DrawBubbles(painter, box, QColor(255, 255, 255, 20), 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 46));
        painter.drawEllipse(QRectF(30, 60, 300, 300));
        DrawSampleIcon(painter, picture.Icon, QRectF(60, 90, 240, 240));
        DrawTextBox(painter, QRectF(20, 400, 320, 70), QString::fromUtf8(picture.Headline), 48,
                    true, Qt::white, Qt::AlignHCenter | Qt::AlignVCenter);
        DrawTextBox(painter, QRectF(30, 480, 300, 120), QString::fromUtf8(picture.Subline), 30,
                    false, QColor(255, 255, 255, 230), Qt::AlignHCenter | Qt::AlignTop);
        painter.fillRect(QRectF(0, 680, 360, 80), QColor(0, 0, 0, 60));
        DrawTextBox(painter, QRectF(0, 680, 360, 80), QStringLiteral("BRIGHTLANE"), 28, true,
                    QColor(255, 255, 255, 210), Qt::AlignCenter);
    });
}

// The order screen's panels lie under the order list, the totals, the tray, the side bar and
// the tender picture of the sample skin.
QImage DrawOrderBackground() {
    // The panels sit at fixed pixel positions on the 1920 x 1080 canvas. Below a 96-pixel header
    // with a 3-pixel accent line come two lighter panels on the left and three darker ones on the
    // right. A thin rule crosses the first panel at y 214.
    return Paint(ScreenWidth, ScreenHeight, [](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomLeft(), QColor(0x0E, 0x1A, 0x2B),
                           QColor(0x17, 0x28, 0x3F));
        painter.fillRect(QRectF(0, 0, ScreenWidth, 96), QColor(0x0A, 0x13, 0x20));
        painter.fillRect(QRectF(0, 96, ScreenWidth, 3), Sunrise);
        DrawWordmark(painter, QPointF(40, 60), 30, QColor(255, 255, 255, 230));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1C, 0x2F, 0x4A));
        painter.drawRoundedRect(QRectF(30, 116, 880, 760), 18, 18);
        painter.drawRoundedRect(QRectF(30, 892, 880, 116), 18, 18);
        painter.setBrush(QColor(0x16, 0x26, 0x3C));
        painter.drawRoundedRect(QRectF(930, 106, 580, 780), 18, 18);
        painter.drawRoundedRect(QRectF(1520, 106, 380, 780), 18, 18);
        painter.drawRoundedRect(QRectF(930, 886, 970, 128), 18, 18);
        painter.fillRect(QRectF(60, 214, 820, 2), QColor(255, 255, 255, 60));
    });
}

// The seed goes to DrawBubbles, so each background gets its own bubble arrangement.
QImage DrawScreenBackground(const QColor& from, const QColor& to, int seed) {
    return Paint(ScreenWidth, ScreenHeight, [&](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomRight(), from, to);
        DrawBubbles(painter, box, SoftWhite, seed);
        // A lane marking along the bottom edge.
        painter.fillRect(QRectF(0, 980, ScreenWidth, 100), QColor(0x24, 0x26, 0x2B));
        // Dashes start every 240 pixels from x 40; the last one that fits starts at 1720, giving
        // eight.
        for (int x = 40; x < ScreenWidth; x += 240)
            painter.fillRect(QRectF(x, 1024, 140, 12), Yellow);
    });
}

// A full square: the display flattens transparency onto black, so no corner may be left empty.
QImage DrawLogo() {
    // Paint fills the whole canvas and the gradient covers it, so the logo has no transparent
    // pixels. The dashes below the text start at x 44, 88, 132 and 176.
    return Paint(256, 256, [](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomLeft(), Yellow, Sunrise);
        painter.setPen(QPen(Navy, 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(14, 14, -14, -14), 30, 30);
        painter.setPen(Qt::NoPen);
        DrawTextBox(painter, QRectF(16, 44, 224, 60), QStringLiteral("BRIGHT"), 50, true, Navy,
                    Qt::AlignCenter);
        DrawTextBox(painter, QRectF(16, 100, 224, 76), QStringLiteral("LANE"), 70, true, Navy,
                    Qt::AlignCenter);
        for (int x = 44; x < 212; x += 44)
            painter.fillRect(QRectF(x, 192, 28, 10), Navy);
    });
}

// The skin writes the amount to pay over the free right-hand part.
QImage DrawTenderPicture() {
    // A small card icon sits on the left and the text box spans x 146 to 666, leaving the rest of
    // the 950-pixel width free.
    return Paint(950, 116, [](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.topRight(), Yellow, Sunrise);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(30, 26, 92, 64), 9, 9);
        painter.setBrush(Navy);
        painter.drawRect(QRectF(30, 40, 92, 12));
        painter.setBrush(Sunrise);
        painter.drawRoundedRect(QRectF(42, 64, 26, 14), 3, 3);
        DrawTextBox(painter, QRectF(146, 0, 520, 116),
                    QStringLiteral("Please pay at the next window"), 34, true, Navy,
                    Qt::AlignLeft | Qt::AlignVCenter);
    });
}

// The avatar that greets the guest beside the order: a round face on the avatar's colour.
struct TAvatar {
    const char* File;
    QColor Ground;
    QColor Face;
    bool Smiling;
};

// Unlike the static tables above, this builds a new vector on each call.
std::vector<TAvatar> Avatars() {
    return {{"avatar_sunny.png", QColor(0xF7, 0x93, 0x1E), Yellow, true},
            {"avatar_ocean.png", QColor(0x1F, 0x7A, 0xA8), QColor(0xA8, 0xE0, 0xF0), true},
            {"avatar_mint.png", QColor(0x14, 0x9A, 0x8A), QColor(0xC8, 0xF5, 0xD8), false}};
}

QImage DrawAvatar(const TAvatar& avatar) {
    // The lambda captures the avatar by reference, which holds because Paint runs it before
    // returning. Smiling faces get an arc from 200 to 340 degrees, in Qt's counter-clockwise
    // 1/16-degree units, which curves below the eyes. The others get a straight line.
    return Paint(200, 200, [&avatar](QPainter& painter, const QRectF& box) {
        painter.fillRect(box, avatar.Ground);
        painter.setPen(QPen(Navy, 6));
        painter.setBrush(avatar.Face);
        painter.drawEllipse(QRectF(25, 25, 150, 150));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Navy);
        painter.drawEllipse(QRectF(68, 72, 18, 24));
        painter.drawEllipse(QRectF(114, 72, 18, 24));
        painter.setPen(QPen(Navy, 8, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        if (avatar.Smiling)
            painter.drawArc(QRectF(62, 88, 76, 56), 200 * 16, 140 * 16);
        else
            painter.drawLine(QPointF(72, 130), QPointF(128, 130));
    });
}

// Stands in the crew camera's place while the camera gives no picture: a camera, its lens
// crossed out, on the order screen's navy.
QImage DrawCameraOffline() {
    // The orange stroke is drawn last so it crosses the camera and its lens. Two centred text
    // lines fill the lower part.
    return Paint(360, 270, [](QPainter& painter, const QRectF& box) {
        FillLinearGradient(painter, box, box.topLeft(), box.bottomLeft(), QColor(0x22, 0x36, 0x52),
                           QColor(0x10, 0x1C, 0x2E));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x8C, 0x9B, 0xB0));
        painter.drawRoundedRect(QRectF(110, 50, 140, 96), 14, 14);
        painter.drawRect(QRectF(145, 36, 50, 20));
        painter.setBrush(QColor(0x10, 0x1C, 0x2E));
        painter.drawEllipse(QRectF(148, 66, 64, 64));
        painter.setBrush(QColor(0x3A, 0x52, 0x72));
        painter.drawEllipse(QRectF(160, 78, 40, 40));
        painter.setPen(QPen(Sunrise, 10, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(112, 40), QPointF(248, 156));
        DrawTextBox(painter, QRectF(0, 170, 360, 44), QStringLiteral("Kitchen camera"), 32, true,
                    Qt::white, Qt::AlignCenter);
        DrawTextBox(painter, QRectF(0, 214, 360, 36), QStringLiteral("No picture right now"), 22,
                    false, QColor(255, 255, 255, 200), Qt::AlignCenter);
    });
}

}  // namespace

// Items, slides, side-bar pictures, backgrounds, logo, tender picture, camera picture and avatars
// are written in that order. The returned relative paths follow the same order. Any failure throws
// out of this function and the remaining pictures are not written.
std::vector<std::string> WriteSampleImages(const std::filesystem::path& siteFolder) {
    TPictureWriter writer(siteFolder);
    for (const TItemPicture& picture : ItemPictures())
        writer.Write(std::string("graphics/items/") + picture.File, DrawItemPicture(picture));
    for (const TSlide& slide : Slides())
        writer.Write(std::string("graphics/banners/") + slide.File, DrawSlide(slide));
    for (const TSideBarPicture& picture : SideBarPictures())
        writer.Write(std::string("graphics/banners/") + picture.File, DrawSideBarPicture(picture));
    writer.Write("graphics/backgrounds/order_bg.jpg", DrawOrderBackground());
    writer.Write("graphics/backgrounds/arrival_bg.jpg",
                 DrawScreenBackground(QColor(0x1F, 0x7A, 0xA8), QColor(0x0D, 0x2F, 0x55), 1));
    writer.Write("graphics/backgrounds/welcome_bg.jpg",
                 DrawScreenBackground(QColor(0xF7, 0x93, 0x1E), QColor(0xB3, 0x25, 0x2B), 2));
    writer.Write("graphics/backgrounds/end_bg.jpg",
                 DrawScreenBackground(QColor(0x14, 0x9A, 0x8A), QColor(0x0F, 0x3E, 0x46), 4));
    writer.Write("graphics/logo.png", DrawLogo());
    writer.Write("graphics/tender.png", DrawTenderPicture());
    writer.Write("graphics/camera_offline.jpg", DrawCameraOffline());
    for (const TAvatar& avatar : Avatars())
        writer.Write(std::string("graphics/avatars/") + avatar.File, DrawAvatar(avatar));
    return writer.Written();
}
