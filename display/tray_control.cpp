/*
 * Renders the current order as picture plates into a back buffer and checks the skin's family
 * lists. RenderOrder copies the lines and calls Paint; Render clears the buffer, DrawPlates counts
 * the on-tray families against the column lists, computes the plate geometry and picks the column
 * layout or, when a column would overflow, the index layout. DrawLine gets each fitted picture
 * through FittedPicture and FittedFile, which cache fits keyed by file stamp, plate size, decoder
 * and background, and decode into the shared scratch canvas FInBmp. The overflow layout reorders
 * FPelkItems in place, and FLocked and FAlreadyPainting make Render return at once while set.
 */
#include "tray_control.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "conversion_table.h"
#include "image_helpers.h"
#include "paths.h"
#include "rounding.h"
#include "str_to_int.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_helpers.h"

namespace {

// What a column entry that is no number reads as; the number itself is refused as well.
constexpr std::int32_t UnreadableFamily = -9999;
// The trial gap is this fraction of one column's or row's share of the area. Example: area width
// 400 gives 0.03 × (396 / 4) = 2.97 px.
constexpr double PlateGapRatio = 0.03;
// Room kept around the plate area, in pixels, before the plates are shared out.
constexpr double PlateAreaMargin = 4;
// Added to the measured width of "88" and height of "8" to size the badge box.
constexpr int BadgePadding = 6;
// Pixels between the badge box's top and its text.
constexpr int BadgeTextTop = 3;

// The sentinel makes the literal entry "-9999" read as unreadable too.
std::optional<std::int32_t> ReadFamily(const std::string& entry) {
    const std::int32_t family = StrToIntDef(entry, UnreadableFamily);
    if (family == UnreadableFamily)
        return std::nullopt;
    return family;
}

// Codes above ColumnCount name a column by subtracting it: code 6 gives "Duplicate family found in
// column 2.".
std::string OpenMessage(std::int32_t code) {
    if (code == 0)
        return "Display succesfuly opened";
    if (code <= TDisplay2007::ColumnCount)
        return "Error while reading families for column " + std::to_string(code) + ".";
    return "Duplicate family found in column " + std::to_string(code - TDisplay2007::ColumnCount) +
           ".";
}

// Rounds half to even, so 2.5 becomes 2 and 3.5 becomes 4.
int Near(double value) {
    return static_cast<int>(RoundHalfEven(value));
}

// Matches ".jpg" anywhere in the lower-cased name, not only at its end.
bool NamesJpeg(std::string_view fileName) {
    return AsciiLowerCase(fileName).find(".jpg") != std::string::npos;
}

bool NamesBitmap(std::string_view fileName) {
    return AsciiLowerCase(fileName).find(".bmp") != std::string::npos;
}

// The decoder follows the name, whatever the content: only JPEG and bitmap pictures are read.
bool LoadInto(TDisplayCanvas& bitmap, std::string_view fileName, const char* format) {
    // On a decode failure Assign is never reached, so the canvas keeps the picture it held before;
    // exceptions other than std::runtime_error pass through.
    try {
        bitmap.Assign(DecodeImageFile(fileName, format));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Clears a flag when the scope ends, also through an exception.
class TFlagGuard {
  public:
    // The flag is set for the guard's whole lifetime.
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& FFlag;
};

}  // namespace

// Gives the badge font its own colour from the start.
TDisplay2007::TDisplay2007() {
    FPlateFont.Color = 0x00FFFF;
}

// Writing true runs Open, which leaves the tray disabled when a list does not read or repeats a
// family.
void TDisplay2007::SetEnabled(bool value) {
    if (value == FEnabled)
        return;
    if (value) {
        Open();
    } else {
        Close();
    }
}

// The lists can only change while the tray is disabled; Close first to replace them.
void TDisplay2007::SetColumn(int index, std::string_view value) {
    if (!FEnabled)
        FColumns[index] = value;
}

void TDisplay2007::SetBackgroundColor(TColor value) {
    if (value == FBackgroundColor)
        return;
    // The fitted pictures of the old colour stay: their keys tell the colours apart.
    FBackgroundColor = value;
    // Repaint renders without copying out, and returns at once while the tray is locked or already
    // painting.
    Repaint();
}

void TDisplay2007::SetBackgroundPlateColor(TColor value) {
    if (value == FBackgroundPlateColor)
        return;
    FBackgroundPlateColor = value;
    Repaint();
}

void TDisplay2007::SetPlateFont(const TCanvasFont& value) {
    if (value == FPlateFont)
        return;
    FPlateFont = value;
    Repaint();
}

void TDisplay2007::SetRenderMode(TRenderMode value) {
    if (value == FRenderMode)
        return;
    FRenderMode = value;
    // Images-only uses the whole control; the suggestion modes keep fractions 0.34 to 0.99 across
    // and 0.01 to 0.99 down, so a 600 px wide tray starts its plates at 204 px.
    FPlateRect = value == rmImagesOnly ? TRealRect{0, 0, 1, 1} : TRealRect{0.34, 0.01, 0.99, 0.99};
    Repaint();
}

TDisplay2007::TColumnLists TDisplay2007::SplitColumns() const {
    TColumnLists columns;
    for (int column = 0; column < ColumnCount; ++column)
        columns[column] = SplitString(FColumns[column], ',');
    return columns;
}

// Two passes: every column is first checked for unreadable entries, then families are checked for
// repeats across all columns in order. A repeat is charged to the column where it is met again:
// lists "12,14" and "14" give code 6.
std::int32_t TDisplay2007::Open() {
    const TColumnLists columns = SplitColumns();
    std::int32_t code = 0;
    // The code test stops the pass at the first column that does not read, so the lowest such
    // column is reported.
    for (int column = 0; column < ColumnCount && code == 0; ++column) {
        const bool readable = std::ranges::all_of(columns[column], [](const std::string& entry) {
            return ReadFamily(entry).has_value();
        });
        if (!readable)
            code = column + 1;
    }
    std::vector<std::int32_t> families;
    for (int column = 0; column < ColumnCount && code == 0; ++column) {
        for (const std::string& entry : columns[column]) {
            // The first pass has proved that every entry reads, so the optional holds a value
            // here.
            const std::int32_t family = *ReadFamily(entry);
            if (std::ranges::find(families, family) != families.end()) {
                code = ColumnCount + column + 1;
                break;
            }
            families.push_back(family);
        }
    }
    // A failed Open also disables a tray that was enabled before.
    FEnabled = code == 0;
    FLastErrorCode = code;
    FLastErrorMessage = OpenMessage(code);
    return code;
}

// While FLocked is set any Render returns at once; the state becomes dsOrdering and the order is
// painted whether or not the tray is enabled.
void TDisplay2007::RenderOrder(void* /*Sender*/, std::span<const TPelkItem> Items,
                               const std::string& Amount) {
    FLocked = true;
    FState = dsOrdering;
    // Every frame renders the order again: lines as many as before are copied into the room they
    // had, so that a large order's list is not taken and given back, its pages cleared anew by
    // the kernel, at every frame. Another count gets a list of its own size.
    if (Items.size() == FPelkItems.size())
        std::ranges::copy(Items, FPelkItems.begin());
    else
        FPelkItems = std::vector<TPelkItem>(Items.begin(), Items.end());
    FLocked = false;
    FAmount = Amount;
    Paint();
}

void TDisplay2007::Paint() {
    Render(true);
}

// The buffer is resized only when the bounds change, with negative sizes clamped to 0; it is
// filled before the plates and copied out at the tray's position only when asked and a target
// canvas is set.
void TDisplay2007::Render(bool copyOut) {
    if (FAlreadyPainting || FLocked)
        return;
    const TFlagGuard painting(FAlreadyPainting);
    const int width = std::max(0, FBounds.Width);
    const int height = std::max(0, FBounds.Height);
    if (FBackBuffer.Width() != width || FBackBuffer.Height() != height)
        FBackBuffer.SetSize(width, height);
    FBackBuffer.FillRect(FBackBuffer.ClientRect(), FBackgroundColor);
    DrawPlates();
    if (copyOut && ExternalCanvas2Draw != nullptr)
        ExternalCanvas2Draw->Draw(FBounds.Left, FBounds.Top, FBackBuffer);
}

// Families are recounted from the current lists on every render; without a plate geometry only the
// background remains.
void TDisplay2007::DrawPlates() {
    CountFamilies(SplitColumns());
    const std::optional<TPlateGeometry> geometry = PlateGeometry();
    if (!geometry)
        return;
    if (AnyColumnOverflows()) {
        OrderShownLinesByFamily();
        DrawInOverflow(*geometry);
    } else {
        DrawInColumns(*geometry);
    }
}

// Visibility outside 0..3 takes DefaultVisibility; only 0 and 1 put a line on the tray. Example:
// visibility 7 with DefaultVisibility 0 is on the tray.
bool TDisplay2007::IsOnTray(const TPelkItem& item) const {
    std::int32_t visibility = item.Visibility;
    if (visibility < 0 || visibility > 3)
        visibility = DefaultVisibility;
    return visibility == 0 || visibility == 1;
}

// The last column whose list names the family, -1 for none. Matched on the text, so "012" in a
// list never names family 12.
int TDisplay2007::ColumnOf(std::int32_t family, const TColumnLists& columns) {
    const std::string text = std::to_string(family);
    int found = -1;
    for (int column = 0; column < ColumnCount; ++column) {
        if (std::ranges::find(columns[column], text) != columns[column].end())
            found = column;
    }
    return found;
}

// Each family's column is looked up once, when the family is first inserted.
void TDisplay2007::CountFamilies(const TColumnLists& columns) {
    FFamillies.clear();
    for (const TPelkItem& item : FPelkItems) {
        if (!IsOnTray(item))
            continue;
        // Kept in ascending family order as it grows.
        auto family = std::ranges::lower_bound(FFamillies, item.Family, {}, &TTrayFamily::Family);
        if (family == FFamillies.end() || family->Family != item.Family)
            family = FFamillies.insert(family,
                                       TTrayFamily{item.Family, 0, ColumnOf(item.Family, columns)});
        ++family->Count;
    }
}

const TTrayFamily* TDisplay2007::FindFamily(std::int32_t family) const {
    const auto found = std::ranges::find(FFamillies, family, &TTrayFamily::Family);
    return found == FFamillies.end() ? nullptr : &*found;
}

// Families that no list names count towards no column. Example with PlateRows 5: two families of 3
// lines each in column 0 give 6 lines, so the overflow layout is used.
bool TDisplay2007::AnyColumnOverflows() const {
    std::array<std::int64_t, ColumnCount> lines{};
    for (const TTrayFamily& family : FFamillies) {
        if (family.Column >= 0)
            lines[family.Column] += family.Count;
    }
    return std::ranges::any_of(lines, [this](std::int64_t count) { return count > PlateRows; });
}

// Rows fill per column in line order from row 0 at the bottom; since no column overflows here,
// every row stays below PlateRows.
void TDisplay2007::DrawInColumns(const TPlateGeometry& geometry) {
    std::array<int, ColumnCount> filled{};
    for (const TPelkItem& item : FPelkItems) {
        if (!IsOnTray(item))
            continue;
        const TTrayFamily* family = FindFamily(item.Family);
        if (family == nullptr || family->Column < 0)
            continue;
        const int row = filled[family->Column]++;
        DrawLine(item, Plate(geometry, family->Column, row));
    }
}

// Example: 4 columns × 5 rows give 20 plates, so a 7-line order draws 7.
std::size_t TDisplay2007::DrawnPlateCount() const {
    const std::size_t plates = static_cast<std::size_t>(ColumnCount) * PlateRows;
    return std::min(FPelkItems.size(), plates);
}

// Swaps pairs of lines on the tray into family order; lines off the tray keep their places.
// Equal families are not kept in their order: [2a, 2b, 1] becomes [1, 2b, 2a]. Only the drawn
// positions get their passes: a later pass never moves a line into them, and sorting the rest
// of a long order made each repaint quadratic in its lines. The passes compare a compact copy of
// the families, as walking the lines themselves for every drawn position cost most of a repaint.
void TDisplay2007::OrderShownLinesByFamily() {
    // A line off the tray ranks after every family, so that no pass moves it.
    constexpr std::int64_t OffTray = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> ranks;
    ranks.reserve(FPelkItems.size());
    for (const TPelkItem& item : FPelkItems)
        ranks.push_back(IsOnTray(item) ? item.Family : OffTray);
    const std::size_t drawn = DrawnPlateCount();
    for (std::size_t i = 0; i < drawn; ++i) {
        if (ranks[i] == OffTray)
            continue;
        // Each pass swaps every smaller later rank into position i, leaving the smallest remaining
        // family there; an off-tray line at i is skipped and stays put.
        for (std::size_t j = i + 1; j < ranks.size(); ++j) {
            if (ranks[j] < ranks[i]) {
                std::swap(ranks[i], ranks[j]);
                std::swap(FPelkItems[i], FPelkItems[j]);
            }
        }
    }
}

// Every line is drawn at its index, also those that are off the tray.
void TDisplay2007::DrawInOverflow(const TPlateGeometry& geometry) {
    const std::size_t count = DrawnPlateCount();
    for (std::size_t index = 0; index < count; ++index) {
        // Filled column by column: with PlateRows 5, index 7 lands in column 1, row 2.
        const int column = static_cast<int>(index / PlateRows);
        const int row = static_cast<int>(index % PlateRows);
        DrawLine(FPelkItems[index], Plate(geometry, column, row));
    }
}

std::optional<TDisplay2007::TPlateGeometry> TDisplay2007::PlateGeometry() const {
    if (PlateRows < 1)
        return std::nullopt;
    const double width = std::max(0, FBounds.Width);
    const double height = std::max(0, FBounds.Height);
    const double columns = ColumnCount;
    const double rows = PlateRows;
    const double areaWidth = (FPlateRect.Right - FPlateRect.Left) * width;
    const double areaHeight = (FPlateRect.Bottom - FPlateRect.Top) * height;
    const double trialGapX = PlateGapRatio * ((areaWidth - PlateAreaMargin) / columns);
    const double trialGapY = PlateGapRatio * ((areaHeight - PlateAreaMargin) / rows);
    const double plateWidth = (areaWidth - PlateAreaMargin - (columns + 1) * trialGapX) / columns;
    const double plateHeight = (areaHeight - PlateAreaMargin - (rows + 1) * trialGapY) / rows;
    double side = plateWidth < plateHeight ? plateWidth : plateHeight;
    if (ShowQty)
        side -= QtyPadWidth;
    // A side that is not positive leaves no room for any plate.
    if (!(side > 0))
        return std::nullopt;
    TPlateGeometry geometry;
    geometry.Side = side;
    geometry.GapX = (areaWidth - columns * side) / (columns + 1);
    geometry.GapY = (areaHeight - rows * side) / (rows + 1);
    geometry.OriginX = Near(width * FPlateRect.Left);
    // The origin is the area's bottom edge, because rows count upwards from it.
    geometry.OriginY = Near(height * FPlateRect.Bottom);
    return geometry;
}

std::optional<TRect> TDisplay2007::PlateBounds(int column, int row) const {
    const std::optional<TPlateGeometry> geometry = PlateGeometry();
    if (!geometry)
        return std::nullopt;
    return Plate(*geometry, column, row);
}

// Row 0 sits one gap above the origin. With the geometry traced above, column 0 row 0 becomes left
// 37, top 241, right 91, bottom 295.
TRect TDisplay2007::Plate(const TPlateGeometry& geometry, int column, int row) {
    // Summed in this order, the edges fall on the same pixels as the layout's formula.
    const double left = geometry.OriginX + (column + 1) * geometry.GapX;
    const double aboveBottom = (row + 1) * geometry.GapY;
    return TRect{Near(left + column * geometry.Side),
                 Near(geometry.OriginY - (aboveBottom + (row + 1) * geometry.Side)),
                 Near(left + (column + 1) * geometry.Side),
                 Near(geometry.OriginY - (aboveBottom + row * geometry.Side))};
}

// The fitted picture is centred on the plate and kept as FOutPicture. JPEG-named lines are drawn
// opaque, others with their top-left pixel as transparent colour; the badge appears only for
// quantities above 1 while ShowQty is set.
void TDisplay2007::DrawLine(const TPelkItem& item, const TRect& plate) {
    if (plate.Width() <= 0 || plate.Height() <= 0)
        return;
    std::shared_ptr<const TScaledImage> fitted = FittedPicture(item, plate, FBackgroundColor);
    if (!fitted)
        return;
    FOutPicture = std::move(fitted);
    const TDisplayCanvas& picture = FOutPicture->Bitmap;
    const int x = plate.Left + (plate.Width() - picture.Width()) / 2;
    const int y = plate.Top + (plate.Height() - picture.Height()) / 2;
    if (!picture.Empty()) {
        // The key follows the line's picture name, whichever file was loaded.
        if (NamesJpeg(item.Image)) {
            FBackBuffer.Draw(x, y, picture);
        } else {
            FBackBuffer.DrawTransparent(x, y, picture, picture.Pixel(0, 0));
        }
    }
    if (item.Qty > 1 && ShowQty)
        DrawBadge(item.Qty, x, y);
}

// Before any line is drawn this is an empty canvas shared by all trays.
const TDisplayCanvas& TDisplay2007::OutBmp() const {
    static const TDisplayCanvas none;
    return FOutPicture ? FOutPicture->Bitmap : none;
}

// Three attempts: the line's file, or the default when the line's file is absent; if that does not
// decode, the default again under the format its own name gives; null when the default names
// neither format.
std::shared_ptr<const TScaledImage> TDisplay2007::FittedPicture(const TPelkItem& item,
                                                                const TRect& plate,
                                                                TColor background, bool prepared) {
    std::string fileName = ItemsPath + item.Image;
    std::optional<TImageCacheKey> key =
        PictureKey(fileName, NamesJpeg(fileName), plate, background);
    if (!key) {
        fileName = ItemsPath + DefaultImage;
        key = PictureKey(fileName, NamesJpeg(fileName), plate, background);
    }
    if (key) {
        if (auto picture =
                FittedFile(*key, fileName, NamesJpeg(fileName) ? "jpeg" : "bmp", plate, prepared))
            return picture;
    }
    const char* format = nullptr;
    if (NamesJpeg(DefaultImage)) {
        format = "jpeg";
    } else if (NamesBitmap(DefaultImage)) {
        format = "bmp";
    } else {
        return nullptr;
    }
    fileName = ItemsPath + DefaultImage;
    key = PictureKey(fileName, std::string_view(format) == "jpeg", plate, background);
    return key ? FittedFile(*key, fileName, format, plate, prepared) : nullptr;
}

// Plates are reduced to distinct sizes, because the cache key holds a plate's size and not its
// position.
void TDisplay2007::PreparePictures(const std::vector<std::string>& images, TColor background) {
    const std::optional<TPlateGeometry> geometry = PlateGeometry();
    if (!geometry)
        return;
    std::vector<TRect> plates;
    for (int column = 0; column < ColumnCount; ++column) {
        for (int row = 0; row < PlateRows; ++row) {
            const TRect plate = Plate(*geometry, column, row);
            const bool sizeSeen = std::ranges::any_of(plates, [&](const TRect& seen) {
                return seen.Width() == plate.Width() && seen.Height() == plate.Height();
            });
            if (!sizeSeen && plate.Width() > 0 && plate.Height() > 0)
                plates.push_back(plate);
        }
    }
    TPelkItem item;
    for (const TRect& plate : plates) {
        item.Image = DefaultImage;
        FittedPicture(item, plate, background, true);
        for (const std::string& image : images) {
            item.Image = image;
            FittedPicture(item, plate, background, true);
        }
    }
}

// A changed file gets a new stamp and so a new key, so fits of its older content are no longer
// found.
std::optional<TImageCacheKey> TDisplay2007::PictureKey(const std::string& fileName, bool asJpeg,
                                                       const TRect& plate, TColor background) {
    std::optional<TFileStamp> stamp = StampRegularFile(fileName);
    if (!stamp)
        return std::nullopt;
    // The decoder is part of the key: the same file may be read either way.
    return TImageCacheKey{std::move(*stamp), plate.Width(), plate.Height(), asJpeg ? 0 : 1,
                          background};
}

std::shared_ptr<const TScaledImage> TDisplay2007::FittedFile(const TImageCacheKey& key,
                                                             const std::string& fileName,
                                                             const char* format, const TRect& plate,
                                                             bool prepared) {
    // A hit asked for as prepared is stored again to mark it prepared.
    if (const auto cached = FPictureCache.Find(key)) {
        if (prepared)
            FPictureCache.Store(key, *cached, true);
        return *cached;
    }
    // A file that does not decode is remembered as such: nothing is logged for it.
    std::shared_ptr<TScaledImage> picture;
    // Decodes into the shared FInBmp, which FitPicture then reads.
    if (LoadInto(FInBmp, fileName, format)) {
        picture = std::make_shared<TScaledImage>();
        FitPicture(plate, key.Background, picture->Bitmap);
    }
    // A failed decode is stored as null, so later lookups return null without decoding again.
    FPictureCache.Store(key, picture, prepared);
    return picture;
}

// The side whose ratio to the plate is larger is set to the plate's, the other scaled to match.
// Example: 200 × 100 on a 54 × 54 plate gives 54 × 27; a picture of width 0 keeps its size.
void TDisplay2007::FitPicture(const TRect& plate, TColor background, TDisplayCanvas& fitted) const {
    const int plateWidth = plate.Width();
    const int plateHeight = plate.Height();
    const int width = FInBmp.Width();
    const int height = FInBmp.Height();
    int fittedWidth = width;
    int fittedHeight = height;
    if (width != 0) {
        if (static_cast<double>(height) / plateHeight >= static_cast<double>(width) / plateWidth) {
            fittedHeight = plateHeight;
            fittedWidth = Near(static_cast<double>(width) * plateHeight / height);
        } else {
            fittedWidth = plateWidth;
            fittedHeight = Near(static_cast<double>(height) * plateWidth / width);
        }
    }
    fitted.SetSize(fittedWidth, fittedHeight);
    fitted.FillRect(fitted.ClientRect(), background);
    // Near-black pixels become pure black.
    ResampleBitmap(FInBmp, fitted, 1);
}

// The box is sized for two digits whatever the quantity, stands QtyPadWidth and QtyPadHeight out
// from the picture's top-left corner, and centres the text across it.
void TDisplay2007::DrawBadge(std::int32_t quantity, int x, int y) {
    FBackBuffer.SetFont(FPlateFont);
    const int width = FBackBuffer.TextExtent("88").Width + BadgePadding;
    const int height = FBackBuffer.TextExtent("8").Height + BadgePadding;
    const int left = x - QtyPadWidth;
    const int top = y - QtyPadHeight;
    FBackBuffer.Rectangle({left, top, left + width, top + height}, QtyBorderColor,
                          QtyBackgroundColor);
    const std::string text = std::to_string(quantity);
    FBackBuffer.TextOut(left + (width - FBackBuffer.TextExtent(text).Width) / 2, top + BadgeTextTop,
                        text);
}

namespace {

// The attribute name matches whatever its case; a missing attribute reads as empty.
std::string Attribute(const TXmlNode& node, std::string_view name) {
    return GetAttributeValueFromNodeCaseUnsensitive(node, name, "");
}

// A colour text that is given replaces the colour; an absent or empty one keeps it.
void ReadColor(const TXmlNode& node, std::string_view name, TColor& color) {
    const std::string text = Attribute(node, name);
    if (!text.empty())
        color = StrToColorRGB(text);
}

// The name is replaced even when absent; Size falls back to the default size and the colour is
// kept when absent.
void ReadTrayFont(const TXmlNode& fontNode, TDisplay2007& tray) {
    TCanvasFont font = tray.PlateFont();
    font.Name = Attribute(fontNode, "Name");
    font.Size = GetAttributeInt(fontNode, "Size", TCanvasFont::DefaultSize);
    if (Attribute(fontNode, "Bold") == "1") {
        font.Style.Include(fsBold);
    } else {
        font.Style.Exclude(fsBold);
    }
    ReadColor(fontNode, "Color", font.Color);
    tray.SetPlateFont(font);
}

void ReadTrayQuantity(const TXmlNode& qtyNode, TDisplay2007& tray) {
    // Shown for "1", an empty text or one that is no number; hidden for any other number.
    tray.ShowQty = StrToIntDef(Attribute(qtyNode, "ShowQty"), 1) == 1;
    // Both pads read as 3 when absent.
    tray.QtyPadWidth = GetAttributeInt(qtyNode, "PadWidth", 3);
    tray.QtyPadHeight = GetAttributeInt(qtyNode, "PadHeight", 3);
    ReadColor(qtyNode, "BrdColor", tray.QtyBorderColor);
    ReadColor(qtyNode, "BgrColor", tray.QtyBackgroundColor);
}

// An empty Visibility gives the conversion table's default, a non-number gives 1, and any value
// other than 1 or 2 falls back to that default again: "0" becomes the default.
void ReadTrayDefaults(const TXmlNode& defaultsNode, TDisplay2007& tray) {
    const std::string text = Attribute(defaultsNode, "Visibility");
    std::int32_t visibility = text.empty() ? DefaultVisibility : StrToIntDef(text, 1);
    if (visibility != 1 && visibility != 2)
        visibility = DefaultVisibility;
    tray.DefaultVisibility = visibility;
    // Rows reads as 5 when absent.
    tray.PlateRows = GetAttributeInt(defaultsNode, "Rows", 5);
}

}  // namespace

// Each Rect attribute falls back separately to the matching formBounds value; Open's result from
// the Groups lists is not checked here.
void ReadTrayFromXML(const TXmlNode& trayNode, TDisplay2007& tray,
                     const TControlBounds& formBounds) {
    if (const TXmlNode rect = FindChildNode(trayNode, "Rect")) {
        tray.SetBounds({GetAttributeInt(rect, "Left", formBounds.Left),
                        GetAttributeInt(rect, "Top", formBounds.Top),
                        GetAttributeInt(rect, "Width", formBounds.Width),
                        GetAttributeInt(rect, "Height", formBounds.Height)});
    }
    if (const TXmlNode groups = FindChildNode(trayNode, "Groups")) {
        // Ignored while an earlier skin's lists hold: the tray is not closed first.
        tray.SetColumn1(Attribute(groups, "Group1"));
        tray.SetColumn2(Attribute(groups, "Group2"));
        tray.SetColumn3(Attribute(groups, "Group3"));
        tray.SetColumn4(Attribute(groups, "Group4"));
        tray.Open();
    }
    if (const TXmlNode font = FindChildNode(trayNode, "Font"))
        ReadTrayFont(font, tray);
    if (const TXmlNode qty = FindChildNode(trayNode, "Qty"))
        ReadTrayQuantity(qty, tray);
    if (const TXmlNode defaults = FindChildNode(trayNode, "Defaults"))
        ReadTrayDefaults(defaults, tray);
}
