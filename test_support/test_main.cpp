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
#elif PELK_TEST_APP == 3
#include <QApplication>
using TestApplication = QApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const pelk_test::TPrivateRuntimeFolder runtime;
#ifdef PELK_TEST_APP
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TestApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
