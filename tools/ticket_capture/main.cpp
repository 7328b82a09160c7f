// ticket_capture: a stand-in for a network receipt printer. Listens on 127.0.0.1, keeps the
// bytes of each job (one connection) in a file and writes a readable text of it beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "str_to_int.h"
#include "ticket_text.h"

namespace {

// --help prints this text to stderr and exits 0. Any other unknown option, or an option missing
// its value, exits 2.
constexpr const char* Usage = R"(usage: ticket_capture --port PORT --folder FOLDER

Listens on 127.0.0.1:PORT (0: a free port, printed at start) and writes each job it receives to
FOLDER/ticket-N.bin, with its readable text in FOLDER/ticket-N.txt. Ends on SIGTERM or SIGINT.
)";

// Poll wakes at least this often to recheck Stopping, which bounds how long a stop signal can go
// unnoticed.
constexpr int PollMilliseconds = 200;

// The handler only sets this flag; the loop does the closing and cleanup.
volatile std::sig_atomic_t Stopping = 0;

void OnStopSignal(int) {
    Stopping = 1;
}

// Binds to loopback only. SO_REUSEADDR lets a new run bind a port just left by an earlier one, and
// port 0 asks the kernel for a free port. Returns -1 on failure.
int Listen(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Reports the port actually bound, which is the only way to learn it when 0 was asked for.
int BoundPort(int listener) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Jobs are numbered from 1. If writing the .bin file throws, no .txt file is attempted, and the
// caller reports the error. The endl flushes, so a process reading stdout sees each job as it
// arrives.
void SaveJob(const std::string& folder, int number, const std::string& job) {
    const std::string base = folder + "/ticket-" + std::to_string(number);
    WriteFileAtomically(base + ".bin", job);
    WriteFileAtomically(base + ".txt", ReadableTicketText(job));
    std::cout << "job " << number << ": " << job.size() << " bytes, " << base << ".txt"
              << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    int port = -1;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--port" && i + 1 < argc)
            port = StrToIntDef(argv[++i], -1);
        else if (option == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else {
            std::cerr << Usage;
            return option == "--help" ? 0 : 2;
        }
    }
    // Port 0 is allowed here because it means "any free port".
    if (port < 0 || port > 65535 || folder.empty()) {
        std::cerr << Usage;
        return 2;
    }

    const int listener = Listen(port);
    if (listener < 0) {
        std::cerr << "ticket_capture: cannot listen on 127.0.0.1:" << port << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // Handlers are installed only once listening has succeeded, so a failed start ends with the
    // default behaviour.
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    // The flush lets a parent reading stdout learn a port chosen by the kernel before any job is
    // sent.
    std::cout << "listening on 127.0.0.1:" << BoundPort(listener) << std::endl;

    // Open connections with what each has sent so far; a job ends when its sender closes.
    std::map<int, std::string> open;
    int jobs = 0;
    while (Stopping == 0) {
        // The list is rebuilt each pass because connections come and go. Entry 0 is the listener,
        // and entries 1 onward follow the map's order.
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        for (const auto& [handle, bytes] : open)
            watched.push_back({handle, POLLIN, 0});
        // A timeout, an error or a poll interrupted by a signal all loop back to recheck Stopping.
        if (::poll(watched.data(), watched.size(), PollMilliseconds) <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            const int handle = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // An empty entry starts the job; the new connection is watched from the next pass.
            if (handle >= 0)
                open[handle];
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            // Besides POLLIN, a hang-up or error also sets revents; read then returns 0 or a
            // negative value, and the job is closed and saved.
            if (watched[i].revents == 0)
                continue;
            const int handle = watched[i].fd;
            char chunk[4096];
            const ssize_t got = ::read(handle, chunk, sizeof chunk);
            if (got > 0) {
                open[handle].append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            // An interrupted read is tried again on the next pass, since the connection stays
            // watched.
            if (got < 0 && errno == EINTR)
                continue;
            ::close(handle);
            try {
                // The number is taken even if saving fails, so numbers are never reused. A
                // connection that sends nothing still makes an empty job.
                SaveJob(folder, ++jobs, open[handle]);
            } catch (const std::exception& e) {
                std::cerr << "ticket_capture: " << e.what() << "\n";
            }
            open.erase(handle);
        }
    }
    // Connections still open when a stop is requested are closed without being saved.
    for (const auto& [handle, bytes] : open)
        ::close(handle);
    ::close(listener);
    return 0;
}
