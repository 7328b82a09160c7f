// GoogleTest entry point. Test programs that need Qt get exactly one application object,
// created under the offscreen platform so that no display is needed. Every test program has a
// runtime folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "private_runtime.h"

#if PELK_TEST_APP == 1
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#elif PELK_TEST_APP == 2
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#elif PELK_TEST_APP == 3 || PELK_TEST_APP == 4
#include <QApplication>
using TestApplication = QApplication;
#endif

#if PELK_TEST_APP == 4
#include <unistd.h>

// Programs with Qt WebEngine pages: the contexts shared before the application object, as
// WebEngine asks, and, as root only, Chromium's sandbox off (it refuses to start as root and
// ends the process at the first page). Offscreen, Qt turns the GPU off by itself.
void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const pelk_test::TPrivateRuntimeFolder runtime;
#ifdef PELK_TEST_APP
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#if PELK_TEST_APP == 4
    PrepareWebEngine();
#endif
    TestApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
