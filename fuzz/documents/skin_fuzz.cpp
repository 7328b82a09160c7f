// The skin as the program load reads it: the bytes are the sample skin's config.xml, and the
// screen controller of a window-less display reloads the sample program with it, as it does at
// a day change. What the skin configures (screens, side bars, scroller, blackout, the POS
// definition and its ports) is built as on the display. A skin may name ports to listen on:
// the target runs in a network namespace of its own, so that it binds nothing of the machine.

#include <sched.h>

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_site.h"
#include "screen_controller.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

namespace {

constexpr int CanvasWidth = 160;
constexpr int CanvasHeight = 120;

std::unique_ptr<TZQ_Container> MakeController(QTimer& repaintTimer) {
    auto window = std::make_shared<TControlBounds>(TControlBounds{0, 0, CanvasWidth, CanvasHeight});
    TZQ_ContainerParent parent;
    parent.ClientRect = [] { return TRect{0, 0, CanvasWidth, CanvasHeight}; };
    parent.Repaint = [] {};
    parent.Invalidate = [] {};
    parent.RepaintTimer = &repaintTimer;
    parent.WindowBounds = [window] { return *window; };
    parent.SetWindowBounds = [window](const TControlBounds& bounds) { *window = bounds; };
    parent.RequestExit = [](int, const std::string&) {};
    return TZQ_Container::CreateParented(parent);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Without the right to make one directly, a user namespace of our own grants it.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("fuzz_skin needs a network namespace of its own (unshare)");
        std::exit(1);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_skin";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics (the font cache, the web engine's shared GL
    // context) are gone before a function-local application would be, and its destructor then
    // reaches into them.
    [[maybe_unused]] static const QGuiApplication* const application = new QGuiApplication(argc, argv);
    TFuzzSite& site = TFuzzSite::Instance();
    static QTimer repaintTimer;
    static const std::unique_ptr<TZQ_Container> controller = MakeController(repaintTimer);

    site.Write("skins/skin_100/config.xml", AsText(data, size));
    controller->LoadProgram(site.Folder() + "data/program.xml");
    return 0;
}
