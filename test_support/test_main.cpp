// GoogleTest entry point. Test programs that need Qt get exactly one application object,
// created under the offscreen platform so that no display is needed. Every test program has a
// runtime folder of its own. Widget programs may make web views: as root, Chromium's sandbox is
// turned off first, with its line on standard error.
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
#include <unistd.h>
#include <QApplication>
#include <iostream>
#include "chromium_sandbox.h"
using TestApplication = QApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const pelk_test::TPrivateRuntimeFolder runtime;
#ifdef PELK_TEST_APP
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#if PELK_TEST_APP == 4
    // Qt WebEngine wants the contexts shared before the application object; offscreen, Qt
    // turns the GPU off by itself.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
#if PELK_TEST_APP == 3 || PELK_TEST_APP == 4
    DisableChromiumSandboxForRoot(geteuid(),
                                  [](const std::string& line) { std::cerr << line << '\n'; });
#endif
    TestApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
