#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blackout.h"
#include "clock.h"
#include "debug_class.h"
#include "display_canvas.h"
#include "item_translation.h"
#include "log_file.h"
#include "log_lines.h"
#include "order_engine.h"
#include "paths.h"
#include "register_filters.h"
#include "screen_controller.h"
#include "settings_loader.h"
#include "skin_switches.h"
#include "ssv_engine.h"
#include "temp_folder.h"
#include "xml_dom_version.h"
#include "xml_element.h"

class QWidget;

namespace controller_test {

using pelk_test::ReadFile;
using pelk_test::TTempFolder;

constexpr int CanvasWidth = 160;
constexpr int CanvasHeight = 120;

inline TDateTime At(int hour, int minute, int second = 0) {
    return *TryEncodeDateTime({2026, 3, 9, hour, minute, second, 0});
}

// Runs the event loop until the condition holds or the limit has passed.
inline void ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(500)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition() && elapsed.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A screen controller in a program folder of its own, on a manual clock, with a main form
// made of counters: how often it was asked to repaint at once and to invalidate, and how often
// the controller raised OnStateChanged; its window bounds and the exit codes asked for are
// kept. The debug logger lets every line through. The skin counts as loaded today, so the
// minute handler reloads nothing until the clock passes midnight.
class ControllerTest : public testing::Test {
  protected:
    ControllerTest() : FClock(At(10, 0, 30)), FScopedClock(FClock) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
        FDebug.SetMode(vlDebug);
        FRepaintTimer.setInterval(40);
    }

    ~ControllerTest() override {
        FContainer.reset();
        SetSettingsLoader(nullptr);
        ClearRegisterFilters();
        PnlRefDocument = TXmlDocument();
        PnlRefPrinter = TXmlNode();
        PnlRefVersion = 1;
        ZUVType = 1;
        UseHighLights = false;
        HighLightNewItems = false;
    }

    // Settings lines of plq.ini, read by the controller from then on.
    void WriteSettings(std::string_view ini) {
        FRoot.WriteFile("plq.ini", ini);
        FSettings = std::make_unique<TSettingsLoader>(FRoot / "plq.ini");
        SetSettingsLoader(FSettings.get());
    }

    TZQ_Container& Create() {
        TZQ_ContainerParent parent;
        parent.ClientRect = [] { return TRect{0, 0, CanvasWidth, CanvasHeight}; };
        parent.Repaint = [this] { ++FRepaints; };
        parent.Invalidate = [this] { ++FInvalidates; };
        parent.RepaintTimer = &FRepaintTimer;
        parent.WindowBounds = [this] { return FWindow; };
        parent.SetWindowBounds = [this](const TControlBounds& bounds) { FWindow = bounds; };
        parent.RequestExit = [this](int exitCode, const std::string&) {
            FExitCodes.push_back(exitCode);
        };
        parent.HostLibraryPresent = FHostLibraryPresent;
        parent.Host = FHost;
        parent.Window = FPaneWindow;
        FContainer = TZQ_Container::CreateParented(parent);
        FContainer->SetMyDebugClass(&FDebug);
        FContainer->LastDateSkinChanged = FClock.Now();
        FContainer->OnStateChanged = [this] { FStateChanges.push_back(FContainer->GetState()); };
        return *FContainer;
    }

    // The program's only skin entry names the skin, whose config.xml is written.
    void WriteSkin(std::string_view config, std::string_view id = "100") {
        const std::string skinID(id);
        FRoot.WriteFile("data/program.xml", "<Group><Skins><Skin id=\"" + skinID +
                                                "\" isdefault=\"1\"/></Skins></Group>");
        FRoot.WriteFile("skins/skin_" + skinID + "/config.xml", config);
    }

    void Load() { Container().LoadProgram(FRoot / "data/program.xml"); }

    TZQ_Container& CreateAndLoad(std::string_view config) {
        WriteSkin(config);
        Create();
        Load();
        return Container();
    }

    TZQ_Container& Container() { return *FContainer; }
    TOrderEngine& Engine() { return *FContainer->OrderEngine(); }

    // The lines of the category's log of the day, without their time and thread. Stops the
    // log writer: later lines are not written.
    std::vector<std::string> LogLines(std::string_view category) {
        FWriter.reset();
        return pelk_test::LogLineTexts(FRoot.Path() / "Debug" /
                                       (std::string(category) + "260309.log"));
    }

    static std::size_t CountOf(const std::vector<std::string>& lines, std::string_view line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    static bool Contains(const std::vector<std::string>& lines, std::string_view line) {
        return CountOf(lines, line) > 0;
    }

    // Parses a screen definition; the document stays alive through the node.
    static TXmlNode Definition(std::string_view xml) { return pelk_test::XmlElement(xml); }

    void SetScreen(TPELK_State state, std::string_view xml) {
        TScreensDefinitions definitions = Engine().ScreensDefinitions();
        definitions[state] = Definition(xml);
        Engine().SetScreensDefinitions(definitions);
    }

    // A blackout window around the clock's time, drawn in the colour.
    void EnableBlackout(std::string_view start, std::string_view stop,
                        std::string_view color = "0,0,255") {
        TBlackOut& blackOut = Container().BlackOut();
        blackOut.Enabled = true;
        blackOut.SetStart(start);
        blackOut.SetStop(stop);
        blackOut.BOColor = color;
    }

    void Tick(int times = 1) {
        for (int tick = 0; tick < times; ++tick) {
            FClock.Advance(std::chrono::seconds(1));
            Container().TickSecond();
        }
    }

    TTempFolder FRoot;
    TManualClock FClock;
    TScopedClock FScopedClock;
    std::optional<TLogWriter> FWriter;
    std::unique_ptr<TSettingsLoader> FSettings;
    TDebugClass FDebug{vlDebug, "ZuvDebug_"};
    QTimer FRepaintTimer;
    int FRepaints = 0;
    int FInvalidates = 0;
    TControlBounds FWindow{0, 0, CanvasWidth, CanvasHeight};
    std::vector<int> FExitCodes;
    // Whether the controller is built as with the host library.
    bool FHostLibraryPresent = false;
    // The host's interface the controller is given; none unless a test gives one that
    // outlives FContainer.
    TQuarnSDK* FHost = nullptr;
    // The window of the browser panes; none unless a test gives one that outlives FContainer.
    QWidget* FPaneWindow = nullptr;
    std::vector<TPELK_State> FStateChanges;
    TDisplayCanvas FCanvas{CanvasWidth, CanvasHeight};
    std::unique_ptr<TZQ_Container> FContainer;
};

}  // namespace controller_test
