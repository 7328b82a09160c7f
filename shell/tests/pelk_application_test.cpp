/*
 * Checks that TPelkApplication catches an exception thrown out of an event handler, reports it as
 * "Exception <message>" on standard error and in the Errors_ log, and keeps dispatching later
 * events.
 */
#include "pelk_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

// Throws from its event handler for the first events it gets, then counts them.
class TThrowingObject : public QObject {
  public:
    int Throws = 1;
    int Handled = 0;

    bool event(QEvent* event) override {
        // Only user events are handled here; every other event goes to QObject unchanged.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (Throws > 0) {
            --Throws;
            throw std::runtime_error("handler failed");
        }
        ++Handled;
        return true;
    }
};

TEST(PelkApplicationTest, AnExceptionOutOfAnEventHandlerIsReportedAndTheProgramGoesOn) {
    const pelk_test::TTempFolder folder;
    SetProgramFolder(folder.Folder());
    auto log = std::make_unique<TLogWriter>();
    // The last argument 0 keeps any platform already set; offscreen lets the application start
    // without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "pelk_application_test";
    char* argv[] = {name, nullptr};
    TPelkApplication application(argc, argv);

    TThrowingObject object;
    testing::internal::CaptureStderr();
    // Two events are posted: the first throws and the second must still arrive, giving Throws 0
    // and Handled 1.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    const std::string errorOutput = testing::internal::GetCapturedStderr();

    EXPECT_EQ(object.Throws, 0);
    EXPECT_EQ(object.Handled, 1);
    EXPECT_NE(errorOutput.find("Exception handler failed\n"), std::string::npos);
    // The log writer is ended before its Errors_ file is read.
    log.reset();
    EXPECT_NE(pelk_test::ReadLogCategory(folder, "Errors_").find("] Exception handler failed"),
              std::string::npos);
}

}  // namespace
