#include "cups_raw_job.h"

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "hex_bytes.h"
#include "loopback_port.h"
#include "paths.h"
#include "printer_device_language.h"
#include "private_cupsd.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::HexBytes;
using pelk_test::TCaptureListener;
using pelk_test::TPrivateCupsd;
using pelk_test::TPrivateCupsdEnvironment;

// The daemon starts before any test and any thread of the program.
testing::Environment* const CupsdEnvironment =
    testing::AddGlobalTestEnvironment(new TPrivateCupsdEnvironment);

constexpr auto DeliveryLimit = 10s;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// Each test has its own queues, to a capture listener of its own, on the program's daemon. The
// driver reaches the daemon as CUPS's default server.
class CupsRawJob : public testing::Test {
  protected:
    void SetUp() override {
        SetProgramFolder(Folder.Folder());
        Daemon().AddQueue(Queue, "socket://127.0.0.1:" + std::to_string(Listener.Port()));
    }
    void TearDown() override { SetProgramFolder(PreviousProgramFolder); }

    static TPrivateCupsd& Daemon() { return *TPrivateCupsdEnvironment::Daemon(); }

    // The jobs that reached the printer, shown in hex when they differ.
    void ExpectDelivered(const std::vector<std::string>& expected) {
        EXPECT_TRUE(Listener.WaitForJobs(expected.size(), DeliveryLimit)) << Daemon().ErrorLog();
        std::vector<std::string> delivered;
        for (const std::string& job : Listener.Jobs())
            delivered.push_back(HexBytes(job));
        std::vector<std::string> wanted;
        for (const std::string& job : expected)
            wanted.push_back(HexBytes(job));
        EXPECT_EQ(delivered, wanted);
    }

    // Asks the daemon until a job of the queue is processing.
    static bool WaitForProcessingJob(const std::string& queue) {
        const auto until = std::chrono::steady_clock::now() + DeliveryLimit;
        while (std::chrono::steady_clock::now() < until) {
            cups_job_t* jobs = nullptr;
            const int count =
                cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
            const bool processing = std::any_of(
                jobs, jobs + std::max(count, 0),
                [](const cups_job_t& job) { return job.state == IPP_JSTATE_PROCESSING; });
            cupsFreeJobs(count, jobs);
            if (processing)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    const std::string Queue =
        std::string("receipt_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string PreviousProgramFolder = ProgramFolder();
    pelk_test::TTempFolder Folder;
    TCaptureListener Listener;
};

TEST_F(CupsRawJob, JobsReachThePrinterByteForByteInOrder) {
    TPrinterDeviceLanguage printer(Queue, "EPSON");
    printer.SetBoldOn();
    printer.AddLn("-1234-");
    printer.SetBoldOff();
    printer.AddLn("  1 Menu 1P \xC3\xBC");
    const std::string first = printer.TakeJob().Bytes;
    printer.SetBoldOn();
    printer.AddLn("-1234-");
    printer.SetBoldOff();
    printer.AddLn("  1 Menu 1P \xC3\xBC");
    EXPECT_EQ(printer.Print("Test Document"), "") << Daemon().ErrorLog();

    printer.AddLn("second");
    const std::string second = printer.TakeJob().Bytes;
    printer.AddLn("second");
    EXPECT_EQ(printer.Print("Test Document"), "");
    ExpectDelivered({first, second});
    EXPECT_EQ(pelk_test::ReadFile(Folder / "Debug/BUFFER.TXT"), "second\r\r\n");

    std::string errorText = "unchanged";
    EXPECT_TRUE(printer.UnPrintableTest(errorText));
    EXPECT_EQ(errorText, "unchanged");
    ExpectDelivered({first, second, Bytes({0x1B, 0x40})});
}

TEST_F(CupsRawJob, PrinterThatCannotBeOpened) {
    const struct {
        const char* Name;
        const char* ErrorText;
    } cases[] = {
        {"nosuch", "ERROR : Couldn't open printer nosuch"},
        {"", "ERROR : Couldn't open printer "},
        {"no such/../printer", "ERROR : Couldn't open printer no such/../printer"},
    };
    for (const auto& c : cases) {
        TPrinterDeviceLanguage printer(c.Name, "");
        printer.Add("lost");
        EXPECT_EQ(printer.Print("Test Document"), c.ErrorText) << c.Name;
        std::string errorText;
        EXPECT_FALSE(printer.UnPrintableTest(errorText)) << c.Name;
        EXPECT_EQ(errorText, " Win32Code = 0 , PrinterCode = 0 , JobCode = 0") << c.Name;
    }
    EXPECT_TRUE(Listener.Jobs().empty());
}

TEST_F(CupsRawJob, PausedQueueIsAnError) {
    Daemon().PausePrinter(Queue);
    TPrinterDeviceLanguage printer(Queue, "");
    printer.Add("held");
    EXPECT_EQ(printer.Print("Test Document"), "ERROR no: 0");
    std::string errorText;
    EXPECT_FALSE(printer.UnPrintableTest(errorText));
    EXPECT_EQ(errorText, " Win32Code = 0 , PrinterCode = 5 , JobCode = 0");
}

TEST_F(CupsRawJob, QueueRejectingJobsIsAnError) {
    Daemon().RejectJobs(Queue);
    TPrinterDeviceLanguage printer(Queue, "");
    printer.Add("refused");
    EXPECT_EQ(printer.Print("Test Document"), "ERROR no: 1286");
    std::string errorText;
    EXPECT_FALSE(printer.UnPrintableTest(errorText));
    EXPECT_EQ(errorText, " Win32Code = 1286 , PrinterCode = 0 , JobCode = 0");

    Daemon().AcceptJobs(Queue);
    EXPECT_TRUE(printer.UnPrintableTest(errorText));
    ExpectDelivered({Bytes({0x1B, 0x40})});
}

TEST_F(CupsRawJob, PrinterThatNeverAnswersIsOfflineAfterTheWatch) {
    const std::string silent = Queue + "_silent";
    Daemon().AddQueue(silent, "socket://127.0.0.1:" + std::to_string(pelk_test::UnusedPort()));
    const auto start = std::chrono::steady_clock::now();
    const TRawJobResult result =
        SendRawJob(silent, "Test Document", "ticket", {}, DefaultCupsServer());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.ErrorText, "ERROR no: 0") << Daemon().ErrorLog();
    EXPECT_EQ(result.PrinterCode, 4);
    EXPECT_EQ(result.JobCode, -1);
    EXPECT_GE(elapsed, WatchReadCount * WatchReadInterval);
    EXPECT_LT(elapsed, 10s);
}

// A job whose document the spooler has whole is its to print: a stop during the watch ends the
// watch at once, without an error and without asking for the job to be sent again.
TEST_F(CupsRawJob, StopDuringTheWatchLeavesTheJobToTheSpooler) {
    const std::string silent = Queue + "_silent";
    Daemon().AddQueue(silent, "socket://127.0.0.1:" + std::to_string(pelk_test::UnusedPort()));
    std::stop_source stop;
    std::jthread stopper([&] {
        // The backend starts on a job only once its document is complete.
        if (!WaitForProcessingJob(silent))
            ADD_FAILURE() << "the job did not start " << Daemon().ErrorLog();
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const TRawJobResult result =
        SendRawJob(silent, "Test Document", "ticket", stop.get_token(), DefaultCupsServer());
    EXPECT_LT(std::chrono::steady_clock::now() - start, WatchReadCount * WatchReadInterval);
    EXPECT_EQ(result.ErrorText, "");
    EXPECT_FALSE(result.StoppedBeforeSpooled);
    EXPECT_EQ(result.UnspooledJobId, 0);
}

// A job that a stopped send left without its document would wait in the queue for good.
TEST_F(CupsRawJob, AJobWithoutItsDocumentIsCancelled) {
    const int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, Queue.c_str(), "Test Document", 0, nullptr);
    ASSERT_GT(jobId, 0) << cupsLastErrorString();
    CancelRawJob(Queue, jobId, std::chrono::steady_clock::now() + 5s, DefaultCupsServer());
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    const auto job = std::find_if(jobs, jobs + std::max(count, 0),
                                  [&](const cups_job_t& j) { return j.id == jobId; });
    ASSERT_NE(job, jobs + std::max(count, 0));
    EXPECT_EQ(job->state, IPP_JSTATE_CANCELED);
    cupsFreeJobs(count, jobs);
}

// At the program's end a job is only handed over: it arrives, and the call returns without the
// watch (a watch would take at least one read interval for a queue that accepts the job); a
// paused queue takes the job without an error.
TEST_F(CupsRawJob, UnwatchedJobsReachThePrinter) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    EXPECT_EQ(SendRawJobUnwatched(Queue, "Test Document", "first", deadline, DefaultCupsServer())
                  .ErrorText,
              "")
        << Daemon().ErrorLog();
    ExpectDelivered({"first"});
    EXPECT_EQ(SendRawJobUnwatched("nosuch", "Test Document", "lost", deadline, DefaultCupsServer())
                  .ErrorText,
              "ERROR : Couldn't open printer nosuch");

    Daemon().PausePrinter(Queue);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendRawJobUnwatched(Queue, "Test Document", "held", deadline, DefaultCupsServer())
                  .ErrorText,
              "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, WatchReadInterval);
    Daemon().ResumePrinter(Queue);
    ExpectDelivered({"first", "held"});
}

// A server that accepts connections and never answers.
class SilentServer : public testing::Test {
  protected:
    SilentServer() : Socket(pelk_test::BindLoopback(Port)) { ::listen(Socket, 8); }
    ~SilentServer() override { ::close(Socket); }

    TRawJobResult Send(std::stop_token stop) {
        return SendRawJob("receipt", "Test Document", "ticket", stop, {"127.0.0.1", Port});
    }

    int Port = 0;
    int Socket;
};

TEST_F(SilentServer, AnUnwatchedJobGivesUpAtItsDeadline) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendRawJobUnwatched("receipt", "Test Document", "ticket", start + 500ms,
                                  {"127.0.0.1", Port})
                  .ErrorText,
              "ERROR : Couldn't open printer receipt");
    // The last wait for the server's go-ahead may run its second out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1700ms);
}

TEST_F(SilentServer, OpenFailsWithinTheTimeLimit) {
    const auto start = std::chrono::steady_clock::now();
    const TRawJobResult result = Send({});
    EXPECT_EQ(result.ErrorText, "ERROR : Couldn't open printer receipt");
    EXPECT_FALSE(result.StoppedBeforeSpooled);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 4s);
    EXPECT_LT(elapsed, 7500ms);
}

// libcups waits up to one second for the server's go-ahead to send a request without asking
// whether to go on, so a stop lands within that second and one slice. The job never reached the
// spooler, and says so.
TEST_F(SilentServer, StopEndsTheWaitSoon) {
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const TRawJobResult result = Send(stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(result.ErrorText, "ERROR : Couldn't open printer receipt");
    EXPECT_TRUE(result.StoppedBeforeSpooled);
    EXPECT_EQ(result.UnspooledJobId, 0);
}

}  // namespace
