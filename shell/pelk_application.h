#pragma once

#include <QApplication>

#include <string_view>

// The display's application object: an exception that escapes an event handler is reported and
// the program goes on.
class TPelkApplication final : public QApplication {
  public:
    TPelkApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// "Exception " + message to the error output (where a debugger would show it) and under
// "Errors_".
void ReportUncaughtException(std::string_view message);
