#include "print_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "gui_thread.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "print_recorder.h"
#include "process_state.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TPrintRecorder;
using pelk_test::TSentPrintRecord;
using Texts = std::vector<std::string>;

constexpr auto WaitLimit = 5s;

class PrintWorker : public testing::Test {
  protected:
    PrintWorker() : FScopedClock(FClock), FScopedDispatcher(FDispatcher) {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }
    ~PrintWorker() override { SetProgramFolder(FPreviousProgramFolder); }

    std::unique_ptr<TPrintWorker> Create() {
        return std::make_unique<TPrintWorker>(
            FRecorder.Send(), [this](const std::string& result) { FResults.push_back(result); });
    }

    static TPrintJobRecord Record(std::string name) {
        return {"body of " + name, "bytes of " + name, "lane-printer", std::move(name)};
    }

    Texts ErrorLines() {
        FWriter.reset();
        return pelk_test::LogLineTexts(FRoot.Path() / "Debug" / "Errors_260309.log");
    }

    const std::string FPreviousProgramFolder = ProgramFolder();
    pelk_test::TTempFolder FRoot;
    TManualClock FClock{*TryEncodeDateTime({2026, 3, 9, 10, 0, 0, 0})};
    TScopedClock FScopedClock;
    TPumpedGuiDispatcher FDispatcher;
    TScopedGuiDispatcher FScopedDispatcher;
    std::optional<TLogWriter> FWriter;
    TPrintRecorder FRecorder{&FClock};
    Texts FResults;
};

TEST_F(PrintWorker, SendsTheRecordsInArrivalOrderOffTheCallersThread) {
    FRecorder.Results = {{"a", ""}, {"b", "ERROR no: 1286"}, {"c", "  "}};
    FRecorder.SetGateOpen(false);
    auto worker = Create();
    ASSERT_TRUE(worker->Queue(Record("a")));
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());
    // The caller went on while the first record is still with the spooler.
    EXPECT_TRUE(worker->Queue(Record("b")));
    EXPECT_TRUE(worker->Queue(Record("c")));
    EXPECT_EQ(FRecorder.SentNames(), Texts{"a"});

    FRecorder.SetGateOpen(true);
    ASSERT_TRUE(FRecorder.WaitForSent(3));
    ASSERT_TRUE(FDispatcher.WaitForTasks(3, WaitLimit));
    FDispatcher.Pump();

    EXPECT_EQ(FRecorder.SentNames(), (Texts{"a", "b", "c"}));
    for (const TSentPrintRecord& sent : FRecorder.Sent()) {
        EXPECT_TRUE(sent.Watched) << sent.Record.DocumentName;
        EXPECT_NE(sent.Thread, std::this_thread::get_id());
    }
    EXPECT_EQ(FResults, (Texts{"", "ERROR no: 1286", "  "}));
    EXPECT_EQ(pelk_test::ReadFile(FRoot / "Debug/BUFFER.TXT"), "body of c\r\n");
    worker.reset();
    EXPECT_EQ(ErrorLines(), Texts{"Error printing ticket: [ERROR no: 1286]"});
}

TEST_F(PrintWorker, ARecordThatFindsTheQueueFullIsNotPrinted) {
    FRecorder.SetGateOpen(false);
    auto worker = Create();
    ASSERT_TRUE(worker->Queue(Record("sending")));
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());
    for (std::size_t i = 0; i < TPrintWorker::MaxWaitingRecords; ++i)
        ASSERT_TRUE(worker->Queue(Record(std::to_string(i))));
    EXPECT_FALSE(worker->Queue(Record("one too many")));

    FRecorder.SetGateOpen(true);
    ASSERT_TRUE(FRecorder.WaitForSent(1 + TPrintWorker::MaxWaitingRecords));
    // Room again once the worker has taken records.
    EXPECT_TRUE(worker->Queue(Record("later")));
    ASSERT_TRUE(FRecorder.WaitForSent(2 + TPrintWorker::MaxWaitingRecords));
    const Texts names = FRecorder.SentNames();
    EXPECT_EQ(names.front(), "sending");
    EXPECT_EQ(names[1], "0");
    EXPECT_EQ(names.back(), "later");
    EXPECT_EQ(std::count(names.begin(), names.end(), "one too many"), 0);
    worker.reset();
    EXPECT_EQ(ErrorLines(), Texts{"Error printing ticket: [ERROR : print queue full]"});
}

// At the end the job in progress stops at once. When the stop came before the spooler had its
// whole document, it goes to the spooler again first, like the waiting ones: without its watch
// until 2 s (of the clock) have passed. What is left is dropped with a line each.
struct TStopCase {
    const char* Name;
    // The job the spooler created for the stopped send; no value when the stop came later.
    std::optional<int> StoppedBeforeSpooledJob;
    // The time and result of each send of the record in progress after the stop.
    std::chrono::milliseconds ResendTime;
    std::string ResendResult;
    Texts SentNames;
    Texts Lines;
};

const std::string NotPrintedLine = "Error printing ticket: [ERROR : not printed, program stopping]";
const std::string OpenFailureLine =
    "Error printing ticket: [ERROR : Couldn't open printer lane-printer]";

class PrintWorkerStop : public PrintWorker, public testing::WithParamInterface<TStopCase> {};

TEST_P(PrintWorkerStop, HandsTheRecordsLeftToTheSpoolerWithinTheTimeLimit) {
    const TStopCase& c = GetParam();
    FRecorder.Results = {{"in progress", c.ResendResult},
                         {"a", "ERROR : Couldn't open printer lane-printer"},
                         {"b", ""},
                         {"c", "ERROR no: 1"},
                         {"d", ""}};
    FRecorder.UnwatchedTimes = {
        {"in progress", c.ResendTime}, {"a", 500ms}, {"b", 1000ms}, {"c", 1000ms}, {"d", 0ms}};
    if (c.StoppedBeforeSpooledJob)
        FRecorder.StoppedBeforeSpooled = {{"in progress", *c.StoppedBeforeSpooledJob}};
    const std::size_t threadsBefore = pelk_test::ProcessThreadCount();
    FRecorder.SetGateOpen(false);
    auto worker = Create();
    ASSERT_TRUE(worker->Queue(Record("in progress")));
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_TRUE(worker->Queue(Record(name)));
    const auto stopStart = Clock().Monotonic();

    // The drain limit runs on the test's clock: a stop that waited it out on the real clock
    // would be waiting on something other than its deadline.
    const auto before = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, TPrintWorker::DrainTimeLimit);
    EXPECT_EQ(pelk_test::ProcessThreadCount(), threadsBefore);

    EXPECT_EQ(FRecorder.SentNames(), c.SentNames);
    const std::vector<TSentPrintRecord> sent = FRecorder.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.front().Watched);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const std::string& name = sent[i].Record.DocumentName;
        EXPECT_FALSE(sent[i].Watched) << name;
        EXPECT_EQ(sent[i].Deadline, stopStart + TPrintWorker::DrainTimeLimit) << name;
        EXPECT_EQ(sent[i].UnspooledJobId,
                  name == "in progress" ? c.StoppedBeforeSpooledJob.value_or(-1) : 0)
            << name;
    }
    EXPECT_EQ(ErrorLines(), c.Lines);
    // One result for each record, none for a stopped attempt; posted to the GUI thread, they
    // find the worker gone and do nothing.
    EXPECT_EQ(FDispatcher.Pump(), 5u);
    EXPECT_TRUE(FResults.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintWorkerStop,
    testing::Values(TStopCase{"SendStoppedBeforeSpooling",
                              7,
                              0ms,
                              "",
                              {"in progress", "in progress", "a", "b", "c"},
                              {OpenFailureLine, NotPrintedLine, NotPrintedLine}},
                    TStopCase{"ItsUnwatchedSendPassesTheDeadline",
                              0,
                              2500ms,
                              "ERROR : Couldn't open printer lane-printer",
                              {"in progress", "in progress"},
                              {NotPrintedLine, NotPrintedLine, NotPrintedLine, NotPrintedLine,
                               NotPrintedLine}},
                    TStopCase{"SendStoppedDuringItsWatch",
                              std::nullopt,
                              0ms,
                              "",
                              {"in progress", "a", "b", "c"},
                              {OpenFailureLine, NotPrintedLine, NotPrintedLine}}),
    [](const testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

}  // namespace
