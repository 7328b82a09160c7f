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

// A line that says why the program ends itself, to the error output prefixed "PELK: ", so that
// a person who started it by hand, or a service manager's journal, sees the cause.
void ReportProgramEnd(std::string_view line);

// "Exception " + message to the error output (where a debugger would show it) and under
// "Errors_".
void ReportUncaughtException(std::string_view message);
