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
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::TPrintRecorder;
using pelk_test::TSentPrintRecord;
using Texts = std::vector<std::string>;

constexpr auto WaitLimit = 5s;

std::size_t ProcessThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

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

// At the end the job in progress stops at once; the waiting ones go to the spooler without
// their watch until 2 s (of the clock) have passed; what is left is dropped with a line each.
TEST_F(PrintWorker, StoppingHandsTheWaitingRecordsToTheSpoolerWithinTheTimeLimit) {
    FRecorder.Results = {{"a", "ERROR : Couldn't open printer lane-printer"},
                         {"b", ""},
                         {"c", "ERROR no: 1"},
                         {"d", ""}};
    FRecorder.UnwatchedTimes = {{"a", 500ms}, {"b", 1000ms}, {"c", 1000ms}, {"d", 0ms}};
    const std::size_t threadsBefore = ProcessThreadCount();
    FRecorder.SetGateOpen(false);
    auto worker = Create();
    ASSERT_TRUE(worker->Queue(Record("in progress")));
    ASSERT_TRUE(FRecorder.WaitForBlockedSend());
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_TRUE(worker->Queue(Record(name)));
    const auto stopStart = Clock().Monotonic();

    const auto before = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);

    EXPECT_EQ(FRecorder.SentNames(), (Texts{"in progress", "a", "b", "c"}));
    for (const TSentPrintRecord& sent : FRecorder.Sent()) {
        if (sent.Record.DocumentName == "in progress")
            continue;
        EXPECT_FALSE(sent.Watched) << sent.Record.DocumentName;
        EXPECT_EQ(sent.Deadline, stopStart + TPrintWorker::DrainTimeLimit)
            << sent.Record.DocumentName;
    }
    EXPECT_EQ(ErrorLines(),
              (Texts{
                  "Error printing ticket: [ERROR : Couldn't open printer lane-printer]",
                  "Error printing ticket: [ERROR : not printed, program stopping]",
                  "Error printing ticket: [ERROR : not printed, program stopping]",
              }));
    // The results posted to the GUI thread find the worker gone and do nothing.
    EXPECT_GT(FDispatcher.Pump(), 0u);
    EXPECT_TRUE(FResults.empty());
}

}  // namespace
