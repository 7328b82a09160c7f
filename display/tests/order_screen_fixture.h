/*
 * Sets up a gtest fixture for order-screen drawing in which each test owns a canvas, a display
 * engine drawing on it and an order engine using that display engine, wired together at
 * construction. Item, Grill and SideItem build order lines for tests to feed the engine. A test
 * draws a screen definition with DrawOrderScreen, then checks it with ExpectCanvasAsLabels, which
 * draws plain Label XML on separate objects of the same size and compares every pixel.
 * Program-wide flags and translation lists are reset around each test so no test sees another's
 * settings.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_table.h"
#include "display_canvas.h"
#include "display_engine.h"
#include "drawing_test_support.h"
#include "item_translation.h"
#include "order_engine.h"
#include "skin_switches.h"
#include "xml_dom_version.h"
#include "xml_element.h"

namespace order_screen_test {

constexpr int CanvasWidth = 480;
constexpr int CanvasHeight = 320;
constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;

inline TPelkItem Item(std::string name, std::int32_t qty, std::string price_s, std::int32_t price,
                      std::int32_t visibility = 0) {
    TPelkItem item;
    item.PELKID = -1;
    item.NameLong = std::move(name);
    item.Qty = qty;
    item.Price_s = std::move(price_s);
    item.Price = price;
    item.Visibility = visibility;
    return item;
}

// Grill lines are priced 0.50 as text and 50 as an integer, so the two forms agree in hundredths;
// level goes into grill_level.
inline TPelkItem Grill(std::string name, std::uint8_t level, std::int32_t qty = 1) {
    TPelkItem item = Item(std::move(name), qty, "0.50", 50);
    item.is_grill = true;
    item.grill_level = level;
    return item;
}

inline TPelkItem SideItem(std::string name, std::uint8_t level, std::int32_t qty) {
    TPelkItem item = Item(std::move(name), qty, "1.00", 100);
    item.is_sideitem = true;
    item.grill_level = level;
    return item;
}

// An order engine drawing on a canvas of its own, with the program-wide switches, lists and
// flags it reads put back after each test.
class OrderScreenTest : public drawing_test::TDrawingTest {
  protected:
    // FCanvas is declared before FDrawing and FEngine, so it is built first and destroyed last,
    // and the pointers Wire stores never outlive their targets.
    OrderScreenTest() : FCanvas(CanvasWidth, CanvasHeight) {
        Wire(FEngine, FDrawing, FCanvas);
        ResetProgramWideValues();
    }
    // Resetting in both constructor and destructor keeps one test's changes to these globals from
    // reaching the next.
    ~OrderScreenTest() override { ResetProgramWideValues(); }

    static void ResetProgramWideValues() {
        UseHighLights = false;
        HasBItems = false;
        ItemTranslations.clear();
        GrillByTextTranslations.clear();
        ModifierTranslations.clear();
    }

    // The display engine keeps a pointer to the canvas and the order engine one to the display
    // engine, so all three must live together; CanvasRect is read once, here.
    static void Wire(TOrderEngine& engine, TDisplayEngine& drawing, TDisplayCanvas& canvas) {
        drawing.Canvas = &canvas;
        drawing.CanvasRect = canvas.ClientRect();
        engine.TextDisplayEngine = &drawing;
    }

    // Parses a screen definition; the document stays alive through the node.
    static TXmlNode Definition(std::string_view xml) { return pelk_test::XmlElement(xml); }

    static void SetDefinition(TOrderEngine& engine, TPELK_State state, const TXmlNode& definition) {
        TScreensDefinitions definitions;
        definitions[state] = definition;
        engine.SetScreensDefinitions(definitions);
    }

    // Draws the definition as the order screen of the test's engine.
    void DrawOrderScreen(std::string_view xml) {
        SetDefinition(FEngine, plq_Order, Definition(xml));
        FEngine.Display_InOrder();
    }

    // The canvas that a definition of plain labels gives, drawn by an engine of its own: what
    // the test's canvas must look like.
    static void ExpectCanvasAsLabels(const TDisplayCanvas& actual,
                                     const std::vector<std::string>& labels) {
        TDisplayCanvas expected(CanvasWidth, CanvasHeight);
        TDisplayEngine drawing;
        TOrderEngine engine;
        Wire(engine, drawing, expected);
        std::string xml = "<Objects>";
        for (const std::string& label : labels)
            xml += label;
        xml += "</Objects>";
        SetDefinition(engine, plq_Order, Definition(xml));
        // DisplayScreen draws the plain definition directly while the test went through
        // Display_InOrder, so equal canvases mean the order screen drew exactly these labels.
        engine.DisplayScreen(plq_Order);
        ExpectSameCanvas(actual, expected);
    }

    // Sizes must match before any pixel is read; mismatches are counted row by row and only the
    // first is reported, e.g. mismatches at (5,0) and (2,1) report 5,0.
    static void ExpectSameCanvas(const TDisplayCanvas& actual, const TDisplayCanvas& expected) {
        ASSERT_EQ(actual.Width(), expected.Width());
        ASSERT_EQ(actual.Height(), expected.Height());
        int differing = 0;
        TPoint first{-1, -1};
        for (int y = 0; y < actual.Height(); ++y) {
            for (int x = 0; x < actual.Width(); ++x) {
                if (actual.Pixel(x, y) != expected.Pixel(x, y) && differing++ == 0)
                    first = {x, y};
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first.X << "," << first.Y;
        // Fails when InkBounds on the expected canvas with clBlack gives an empty TRect, so two
        // equally blank canvases cannot pass.
        EXPECT_NE(drawing_test::InkBounds(expected, clBlack), TRect{}) << "nothing expected";
    }

    // Escapes the characters that would break a double-quoted attribute, e.g. A&B "x" becomes
    // A&amp;B &quot;x&quot;.
    static std::string XmlEscaped(std::string_view text) {
        std::string escaped;
        for (const char c : text) {
            switch (c) {
                case '<':
                    escaped += "&lt;";
                    break;
                case '>':
                    escaped += "&gt;";
                    break;
                case '&':
                    escaped += "&amp;";
                    break;
                case '"':
                    escaped += "&quot;";
                    break;
                default:
                    escaped += c;
            }
        }
        return escaped;
    }

    // A label as the reference definitions draw it: white Arial, left-aligned by default.
    static std::string Label(std::string_view text, int size, int x, int y,
                             std::string_view alignment = "left",
                             std::string_view fontAttributes = R"(Color="255,255,255")") {
        // Label("Hi", 12, 10, 20) gives <Label Text="Hi"><Font Name="Arial" Size="12"
        // Color="255,255,255"/><Point X="10" Y="20" Alignment="left"/></Label>; only the text is
        // escaped, so alignment and fontAttributes must already be valid XML.
        return "<Label Text=\"" + XmlEscaped(text) + "\"><Font Name=\"Arial\" Size=\"" +
               std::to_string(size) + "\" " + std::string(fontAttributes) + "/><Point X=\"" +
               std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Alignment=\"" +
               std::string(alignment) + "\"/></Label>";
    }

    TDisplayCanvas FCanvas;
    TDisplayEngine FDrawing;
    TOrderEngine FEngine;
};

}  // namespace order_screen_test
