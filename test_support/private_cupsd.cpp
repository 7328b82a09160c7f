/*
 * Gives printing tests a print server of their own and a raw receiver of printed bytes.
 * TCaptureListener accepts loopback connections on its own thread and keeps everything one
 * connection sent, up to its close, as one job. TPrivateCupsd writes a configuration into a fresh
 * temporary folder and starts cupsd on a chosen loopback port in a process group of its own. Later
 * it ends the whole group and removes the folder, and Administer sends it IPP requests.
 * TPrivateCupsdEnvironment starts one daemon for the test program and points the CUPS client at
 * it.
 */
#include "private_cupsd.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "loopback_port.h"
#include "temp_folder.h"

namespace pelk_test {

namespace {

using namespace std::chrono_literals;

constexpr auto StartLimit = 10s;
constexpr auto StopLimit = 5s;
constexpr auto PollSlice = 10ms;
// Each poll waits at most this long, so the listener sees a stop request within about 50 ms even
// with no traffic.
constexpr int ListenerPollMilliseconds = 50;
constexpr int AdminTimeLimitMilliseconds = 5000;
constexpr const char* CupsdProgram = "/usr/sbin/cupsd";

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Accepts(int port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(handle);
    return connected;
}

// Whether the child has ended; reaps it.
bool Ended(pid_t pid) {
    int status = 0;
    // WNOHANG returns 0 while the child runs and its pid once it has ended, reaping it in the same
    // call; an error counts as not ended.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// ---- TCaptureListener ----

TCaptureListener::TCaptureListener() {
    // BindLoopback stores the system's port in FPort; the backlog of 16 holds connections that
    // arrive before Run accepts them.
    FSocket = BindLoopback(FPort);
    if (::listen(FSocket, 16) != 0) {
        ::close(FSocket);
        ThrowErrno("listen");
    }
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TCaptureListener::~TCaptureListener() {
    FThread.request_stop();
    // Run sees the stop at its next poll timeout; the socket is closed only after the join, since
    // Run polls it until then.
    if (FThread.joinable())
        FThread.join();
    ::close(FSocket);
}

std::vector<std::string> TCaptureListener::Jobs() const {
    std::lock_guard lock(FLock);
    return FJobs;
}

bool TCaptureListener::WaitForJobs(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [&] { return FJobs.size() >= count; });
}

// Each pass rebuilds the poll list with the listening socket at entry 0 and the open connections
// after it in accept order.
void TCaptureListener::Run(std::stop_token stop) {
    // Open connections in the order they were accepted, with what each has sent so far.
    std::map<int, std::string> open;
    std::vector<int> order;
    while (!stop.stop_requested()) {
        std::vector<pollfd> watched{{FSocket, POLLIN, 0}};
        for (const int handle : order)
            watched.push_back({handle, POLLIN, 0});
        // A timeout or a failed poll, such as on EINTR, goes round again, which is where the stop
        // token is checked.
        if (::poll(watched.data(), watched.size(), ListenerPollMilliseconds) <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            const int handle = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (handle >= 0) {
                // Creates the connection's empty buffer, so one that closes without sending still
                // yields an empty job.
                open[handle];
                order.push_back(handle);
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            const int handle = watched[i].fd;
            char chunk[4096];
            const ssize_t got = ::read(handle, chunk, sizeof chunk);
            if (got > 0) {
                open[handle].append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            // Zero bytes means the peer closed; any read error other than EINTR also ends the
            // connection, and what it sent so far becomes the next job.
            if (got < 0 && errno == EINTR)
                continue;
            ::close(handle);
            {
                std::lock_guard lock(FLock);
                FJobs.push_back(std::move(open[handle]));
            }
            FChanged.notify_all();
            open.erase(handle);
            std::erase(order, handle);
        }
    }
    // Connections still open when the stop comes are closed without becoming jobs.
    for (const int handle : order)
        ::close(handle);
}

// ---- TPrivateCupsd ----

TPrivateCupsd::TPrivateCupsd() {
    // Not a TTempFolder: the backends run as another user and must reach the spool files.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-cupsd-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        ThrowErrno("mkdtemp");
    // mkdtemp replaced the X's in pattern with a unique name and created the folder with mode
    // 0700, which the chmod widens so other users can enter.
    FFolder = pattern;
    ::chmod(FFolder.c_str(), 0755);
    std::filesystem::create_directory(FFolder + "/tmp");
    // A port that another program took between our choice and the daemon's start: once more.
    if (!Launch() && !Launch()) {
        // Read before Stop, which removes the folder and the log in it.
        const std::string log = ErrorLog();
        Stop();
        throw std::runtime_error("the private cupsd did not start; error_log:\n" + log);
    }
}

TPrivateCupsd::~TPrivateCupsd() {
    Stop();
}

std::string TPrivateCupsd::Server() const {
    return "127.0.0.1:" + std::to_string(FPort);
}

std::string TPrivateCupsd::ErrorLog() const {
    return ReadFile(FFolder + "/error_log");
}

bool TPrivateCupsd::Launch() {
    // Each attempt takes a fresh port and rewrites both files, so the retry does not reuse a taken
    // port.
    FPort = UnusedPort();
    WriteText(FFolder + "/cupsd.conf",
              "LogLevel debug\n"
              "Listen 127.0.0.1:" +
                  std::to_string(FPort) +
                  "\n"
                  "Browsing No\n"
                  "WebInterface No\n"
                  "DefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteText(FFolder + "/cups-files.conf",
              "ServerRoot " + FFolder + "\n" + "RequestRoot " + FFolder + "/spool\n" + "CacheDir " +
                  FFolder + "/cache\n" + "StateDir " + FFolder + "/state\n" + "TempDir " + FFolder +
                  "/tmp\n" + "ErrorLog " + FFolder + "/error_log\n" + "AccessLog " + FFolder +
                  "/access_log\n" + "PageLog " + FFolder + "/page_log\n" + "Printcap " + FFolder +
                  "/printcap\n");

    const std::string conf = FFolder + "/cupsd.conf";
    const std::string files = FFolder + "/cups-files.conf";
    FPid = ::fork();
    if (FPid < 0)
        ThrowErrno("fork");
    // setpgid is called on both sides so the group exists whichever process runs first. If execl
    // fails, _exit(127) ends the child without running the test process's exit handlers.
    if (FPid == 0) {
        // Its own process group, so that nothing it starts can outlive the test.
        ::setpgid(0, 0);
        ::execl(CupsdProgram, CupsdProgram, "-f", "-c", conf.c_str(), "-s", files.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(FPid, FPid);

    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(FPort))
            return true;
        // A child that ended is already reaped, so FPid is cleared and StopDaemon has nothing to
        // kill.
        if (Ended(FPid)) {
            FPid = -1;
            return false;
        }
        std::this_thread::sleep_for(PollSlice);
    }
    // Running but not listening within StartLimit: stopped here so a retry starts a fresh daemon.
    StopDaemon();
    return false;
}

void TPrivateCupsd::Stop() {
    StopDaemon();
    if (!FFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
        FFolder.clear();
    }
}

void TPrivateCupsd::StopDaemon() {
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        // SIGTERM first, with up to StopLimit for the daemon to end; polling Ended reaps it as
        // soon as it does.
        const auto deadline = std::chrono::steady_clock::now() + StopLimit;
        bool ended = Ended(FPid);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(PollSlice);
            ended = Ended(FPid);
        }
        // Whatever is left of the group: the daemon when it did not end, and any backend.
        ::kill(-FPid, SIGKILL);
        // A daemon still alive here was just sent SIGKILL, so this waitpid returns soon and reaps
        // it.
        if (!ended)
            ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

void TPrivateCupsd::AddQueue(std::string_view name, std::string_view deviceUri) {
    // Adding a queue also sets its device URI, accepting state and idle state as printer
    // attributes of the same request.
    Administer(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name, true, deviceUri);
}

void TPrivateCupsd::PausePrinter(std::string_view name) {
    Administer(IPP_OP_PAUSE_PRINTER, name);
}

void TPrivateCupsd::ResumePrinter(std::string_view name) {
    Administer(IPP_OP_RESUME_PRINTER, name);
}

void TPrivateCupsd::RejectJobs(std::string_view name) {
    Administer(IPP_OP_CUPS_REJECT_JOBS, name);
}

void TPrivateCupsd::AcceptJobs(std::string_view name) {
    Administer(IPP_OP_CUPS_ACCEPT_JOBS, name);
}

void TPrivateCupsd::Administer(int operation, std::string_view name, bool addDevice,
                               std::string_view deviceUri) {
    // Unencrypted and blocking, with a 5000 ms limit; every Administer opens and closes its own
    // connection.
    http_t* http = httpConnect2("127.0.0.1", FPort, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                AdminTimeLimitMilliseconds, nullptr);
    if (http == nullptr)
        throw std::runtime_error("cannot connect to the private cupsd");
    const std::string uri = "ipp://localhost/printers/" + std::string(name);
    ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(operation));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (addDevice) {
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                     std::string(deviceUri).c_str());
        ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    }
    // cupsDoRequest frees the request; only the response is deleted here, and the outcome is read
    // from cupsLastError.
    ippDelete(cupsDoRequest(http, request, "/admin/"));
    const ipp_status_t status = cupsLastError();
    const std::string message = cupsLastErrorString();
    httpClose(http);
    // Statuses up to IPP_STATUS_OK_EVENTS_COMPLETE form IPP's successful range; any higher status
    // throws with the server's message.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        throw std::runtime_error("the private cupsd refused an administration request for " +
                                 std::string(name) + ": " + message);
    }
}

// ---- TPrivateCupsdEnvironment ----

std::unique_ptr<TPrivateCupsd> TPrivateCupsdEnvironment::FDaemon;

void TPrivateCupsdEnvironment::SetUp() {
    try {
        FDaemon = std::make_unique<TPrivateCupsd>();
    } catch (const std::exception& e) {
        // Both macros return from SetUp. Without root a failed start skips the tests, and as root
        // it fails them. Either way CUPS_SERVER stays unset and Daemon() gives null.
        if (::geteuid() != 0)
            GTEST_SKIP() << "no private cupsd: " << e.what();
        FAIL() << e.what();
    }
    ::setenv("CUPS_SERVER", FDaemon->Server().c_str(), 1);
}

void TPrivateCupsdEnvironment::TearDown() {
    FDaemon.reset();
}

TPrivateCupsd* TPrivateCupsdEnvironment::Daemon() {
    return FDaemon.get();
}

}  // namespace pelk_test
