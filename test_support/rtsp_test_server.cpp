/*
 * Starts the RTSP test server with posix_spawn, its stdout on a pipe, and reads that pipe up to
 * the server's READY line to learn its URL and port. Stop ends the child with SIGTERM, then
 * SIGKILL, reaps it and closes the pipe; the constructor's failure path and the destructor both
 * call it, and it resets its fields so a second call does nothing.
 */
#include "rtsp_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace pelk_test {

namespace {

using namespace std::chrono_literals;

constexpr auto ReadyLimit = 10s;
constexpr auto StopLimit = 5s;
constexpr auto StopSlice = 10ms;
constexpr std::string_view ReadyPrefix = "READY ";
constexpr std::string_view SchemePrefix = "rtsp://";
constexpr std::size_t MaxReadyLine = 4096;

[[noreturn]] void ThrowErrno(const char* what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

// The port of "rtsp://host:port/…", 0 when there is none.
int PortOf(std::string_view url) {
    const std::size_t colon = url.find(':', SchemePrefix.size());
    if (colon == std::string_view::npos)
        return 0;
    int port = 0;
    for (std::size_t i = colon + 1; i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i)
        port = port * 10 + (url[i] - '0');
    return port;
}

}  // namespace

TRtspTestServer::TRtspTestServer(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    int ends[2];
    // O_CLOEXEC keeps the read end out of the child; dup2 onto stdout gives the child a copy of
    // the write end without that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        ThrowErrno("pipe2");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int error =
        ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    FOutput = ends[0];
    if (error != 0) {
        FPid = -1;
        ::close(FOutput);
        ThrowErrno("posix_spawn", error);
    }
    try {
        const std::string line = ReadReadyLine();
        FUrl = line.substr(ReadyPrefix.size());
        FPort = PortOf(FUrl);
    } catch (...) {
        Stop();
        throw;
    }
}

TRtspTestServer::~TRtspTestServer() {
    Stop();
}

std::string TRtspTestServer::UrlWithCredentials(std::string_view user,
                                                std::string_view password) const {
    std::string url = FUrl;
    url.insert(SchemePrefix.size(), std::string(user) + ":" + std::string(password) + "@");
    return url;
}

std::string TRtspTestServer::ReadReadyLine() {
    const auto deadline = std::chrono::steady_clock::now() + ReadyLimit;
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            throw std::runtime_error("the RTSP test server gave no READY line within 10 s");
        pollfd watched{FOutput, POLLIN, 0};
        // Each poll waits only for the time left, so reading the whole line stays within the 10 s
        // limit.
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char c = 0;
        // One byte per read, so nothing after the newline is taken from the pipe.
        const ssize_t got = ::read(FOutput, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("the RTSP test server ended before it was ready");
        if (c == '\n')
            break;
        line += c;
        if (line.size() > MaxReadyLine)
            throw std::runtime_error("the RTSP test server wrote an endless line");
    }
    if (!line.starts_with(ReadyPrefix))
        throw std::runtime_error("the RTSP test server wrote \"" + line + "\" instead of READY");
    return line;
}

void TRtspTestServer::Stop() {
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + StopLimit;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ended = ::waitpid(FPid, nullptr, WNOHANG) == FPid;
            if (!ended)
                std::this_thread::sleep_for(StopSlice);
        }
        if (!ended) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }
    if (FOutput >= 0) {
        ::close(FOutput);
        FOutput = -1;
    }
}

}  // namespace pelk_test
