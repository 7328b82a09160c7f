#include "cups_raw_job.h"
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
#include "loopback_port.h"
#include "private_cupsd.h"

using namespace pelk_test;
static testing::Environment* const CupsdEnvironment =
    testing::AddGlobalTestEnvironment(new TPrivateCupsdEnvironment);

static void Dump(ipp_t* r) {
    for (ipp_attribute_t* a = ippFirstAttribute(r); a; a = ippNextAttribute(r)) {
        char buf[1024];
        ippAttributeString(a, buf, sizeof buf);
        if (ippGetName(a))
            std::cout << "  " << ippGetName(a) << " = " << buf << "\n";
    }
}

TEST(Experiment, ClosedPort) {
    TPrivateCupsd& d = *TPrivateCupsdEnvironment::Daemon();
    d.AddQueue("dead", "socket://127.0.0.1:" + std::to_string(UnusedPort()));
    TCupsServer server{"127.0.0.1", d.Port()};
    std::jthread t([&] {
        auto r = SendRawJob("dead", "doc", "hello", {}, server);
        std::cout << "RESULT [" << r.ErrorText << "] " << r.Win32Code << " " << r.PrinterCode << " "
                  << r.JobCode << std::endl;
    });
    http_t* http = httpConnect2("127.0.0.1", d.Port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    for (int i = 0; i < 14; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::cout << "---- " << i * 500 << "\n";
        ipp_t* rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/printers/dead");
        const char* attrs[] = {"printer-state", "printer-state-reasons", "printer-state-message"};
        ippAddStrings(rq, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      attrs);
        ipp_t* resp = cupsDoRequest(http, rq, "/");
        Dump(resp);
        ippDelete(resp);
        rq = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/printers/dead");
        ippAddInteger(rq, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 1);
        const char* jattrs[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                "job-printer-state-reasons"};
        ippAddStrings(rq, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                      jattrs);
        resp = cupsDoRequest(http, rq, "/");
        Dump(resp);
        ippDelete(resp);
    }
    httpClose(http);
    std::cout << "LOG\n" << d.ErrorLog();
}
