/*
 * Wraps Qt's event dispatch so that an exception thrown by any handler is reported to the error
 * output and the "Errors_" log, after which the event loop goes on.
 */
#include "pelk_application.h"

#include <exception>
#include <iostream>
#include <string>

#include "log_file.h"

TPelkApplication::TPelkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TPelkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportUncaughtException(e.what());
    } catch (...) {
        ReportUncaughtException("unknown exception");
    }
    // A caught exception reports the event as not handled.
    return false;
}

void ReportProgramEnd(std::string_view line) {
    std::cerr << "PELK: " << line << std::endl;
}

void ReportUncaughtException(std::string_view message) {
    const std::string line = "Exception " + std::string(message);
    // Also written to the error output, so it appears without the log file.
    std::cerr << line << std::endl;
    V_LogFile("Errors_", line);
}
