#include "signal_bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

std::atomic<int> SignalPipe{-1};

extern "C" void WriteSignalToPipe(int signal) {
    const int savedErrno = errno;
    const int fd = SignalPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal that has not been read: nothing is lost.
        [[maybe_unused]] const ssize_t written = write(fd, &number, 1);
    }
    errno = savedErrno;
}

void Install(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, &previous) < 0)
        throw std::system_error(errno, std::generic_category(), "sigaction");
}

}  // namespace

TSignalBridge::TSignalBridge(THandler handler) : FHandler(std::move(handler)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    FRead = fds[0];
    FWrite = fds[1];
    int expected = -1;
    if (!SignalPipe.compare_exchange_strong(expected, FWrite)) {
        close(FRead);
        close(FWrite);
        throw std::logic_error("a signal bridge exists already");
    }
    bool termInstalled = false;
    try {
        Install(SIGTERM, FPreviousTerm);
        termInstalled = true;
        Install(SIGINT, FPreviousInt);
    } catch (...) {
        if (termInstalled)
            sigaction(SIGTERM, &FPreviousTerm, nullptr);
        SignalPipe = -1;
        close(FRead);
        close(FWrite);
        throw;
    }
    FNotifier = std::make_unique<QSocketNotifier>(FRead, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReadSignals(); });
}

TSignalBridge::~TSignalBridge() {
    sigaction(SIGTERM, &FPreviousTerm, nullptr);
    sigaction(SIGINT, &FPreviousInt, nullptr);
    SignalPipe = -1;
    FNotifier.reset();
    close(FRead);
    close(FWrite);
}

void TSignalBridge::ReadSignals() {
    unsigned char numbers[16];
    ssize_t count;
    while ((count = read(FRead, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (FHandler)
                FHandler(numbers[i]);
        }
    }
}
