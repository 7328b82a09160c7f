/*
 * Launches the guard program from the given folder as a detached process, with the system
 * environment minus PELK_HOME and standard input from the null device.
 */
#include "guard_program.h"

#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <system_error>

#include "paths.h"

bool StartGuardProgram(const std::string& folder) {
    const std::string program = ResolvePath(folder + GuardProgramName);
    std::error_code error;
    // A missing or non-executable file returns false without a launch attempt; access checks
    // against the real user.
    if (!std::filesystem::is_regular_file(program, error) || access(program.c_str(), X_OK) != 0)
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PELK_HOME"));
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // The result is startDetached's success; the process is not tracked afterwards.
    return process.startDetached();
}
