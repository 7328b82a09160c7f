/*
 * Prepares the display's controller for one offline frame. The constructor makes the site the
 * program and working folder, opens its settings, gives the controller a parent whose window is
 * just the FWindow field, and loads the program file, whose skin must give that window a size.
 * Apply then copies a render request into the controller and its order engine, and Render draws
 * into the canvas sized to the window. RenderMoment gives the present moment, or today at the
 * request's time of day.
 */
#include "render_site.h"

#include <filesystem>
#include <stdexcept>

#include "date_time.h"
#include "order_engine.h"
#include "paths.h"
#include "skin_switches.h"

namespace {

// Makes the folder the program folder and the working folder, as the display does at start, and
// returns the path of its settings file.
std::string EnterProgramFolder(const std::string& folder) {
    // The path is made absolute before the working folder changes, while a relative one still
    // means what the caller gave.
    SetProgramFolder(std::filesystem::absolute(folder).string());
    std::filesystem::current_path(ProgramFolder());
    return ResolvePath(ProgramFolder(), "plq.ini");
}

}  // namespace

// EnterProgramFolder runs while FSettings is built, so the program folder is already set when
// LoadProgram runs below.
TRenderSite::TRenderSite(const std::string& programFolder, TDateTime moment)
    : FClock(moment), FSettings(EnterProgramFolder(programFolder)) {
    TZQ_ContainerParent parent;
    parent.ClientRect = [this] { return TRect{0, 0, FWindow.Width, FWindow.Height}; };
    parent.WindowBounds = [this] { return FWindow; };
    parent.SetWindowBounds = [this](const TControlBounds& bounds) { FWindow = bounds; };
    // A failing program load shows up as an exit request; its code is kept here and checked after
    // LoadProgram.
    parent.RequestExit = [this](int exitCode, const std::string&) { FExitRequested = exitCode; };
    FController = TZQ_Container::CreateParented(std::move(parent));
    FController->LoadProgram(ProgramFolder() + "data/program.xml");
    if (FExitRequested)
        throw std::runtime_error("the program file data/program.xml cannot be read");
    // The skin sets the window through SetWindowBounds; a skin that never does leaves it without
    // size.
    if (FWindow.Width <= 0 || FWindow.Height <= 0)
        throw std::runtime_error("the skin gives the display no size");
    FCanvas.SetSize(FWindow.Width, FWindow.Height);
}

TRenderSite::~TRenderSite() = default;

void TRenderSite::Apply(const TRenderRequest& request) {
    TZQ_Container& controller = *FController;
    controller.setState(request.State);

    // Overwritten only when the request gives a value; otherwise what the skin set stays.
    if (request.UseHighLights)
        UseHighLights = *request.UseHighLights;
    TOrderEngine& engine = *controller.OrderEngine();
    if (request.itemshiddingpolicy)
        engine.Setitemshiddingpolicy(*request.itemshiddingpolicy);
    engine.currentdrivertype = request.currentdrivertype;
    engine.total_doshow = request.total_doshow;
    engine.OrderTotal_Initial = request.OrderTotal_Initial;
    engine.OrderTotal_ToPay = request.OrderTotal_ToPay;
    engine.OrderTotal_WithoutTax = request.OrderTotal_WithoutTax;
    engine.OrderTotal_Tax = request.OrderTotal_Tax;
    engine.OrderTotal_Discount = request.OrderTotal_Discount;
    engine.OrderTotal_Calculated = request.OrderTotal_Calculated;
    // The order is handed over after the totals and driver type are set.
    engine.SetOrder(request.Order);
    controller.FInfoTagZUV = request.InfoTag;
}

void TRenderSite::Render() {
    FController->Render(FCanvas);
}

TDateTime RenderMoment(const TRenderRequest& request) {
    const TDateTime now = TSystemClock().Now();
    if (!request.Time)
        return now;
    // Flooring to days gives the start of today, so a Time of 09:30 yields today at 09:30.
    return std::chrono::floor<std::chrono::days>(now) + *request.Time;
}
