// The loyalty service of the demo: answers every request with one customer's JSON record, as
// the loyalty page generator asks for it ("<RestUrlPath>customer/<uid>").
//
//   loyalty_sim <customer.json>
//
// It listens on 127.0.0.1 at a port of the system's choice and, once listening, prints
// "READY http://127.0.0.1:<port>/" on standard output, then one line per request it answered
// ("GET /api/customer/0042"). It ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "test_http_server.h"

namespace {

// How often the requests answered meanwhile are printed.
constexpr long RequestPrintIntervalNs = 100'000'000;

bool ReadCustomer(const char* path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

void PrintRequests(const pelk_test::TTestHttpServer& server, std::size_t& printed) {
    const auto requests = server.Requests();
    for (; printed < requests.size(); ++printed)
        std::printf("%s %s\n", requests[printed].Method.c_str(), requests[printed].Target.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loyalty_sim <customer.json>\n");
        return 2;
    }
    std::string customer;
    if (!ReadCustomer(argv[1], customer)) {
        std::fprintf(stderr, "loyalty_sim: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!nlohmann::json::accept(customer)) {
        std::fprintf(stderr, "loyalty_sim: %s is not JSON\n", argv[1]);
        return 1;
    }

    // Blocked before the server's thread starts, so that only sigtimedwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    pelk_test::TTestHttpServer server;
    server.SetAnswer({.Headers = {"Content-Type: application/json; charset=utf-8"},
                      .Body = std::move(customer)});
    std::printf("READY http://127.0.0.1:%d/\n", server.Port());
    std::fflush(stdout);

    std::size_t printed = 0;
    const timespec interval{0, RequestPrintIntervalNs};
    while (sigtimedwait(&stopSignals, nullptr, &interval) < 0)
        PrintRequests(server, printed);
    PrintRequests(server, printed);
    return 0;
}
