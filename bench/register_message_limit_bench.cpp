// Messages at a register listener's 4 MiB limit that it must refuse (a NewPOS 6 frame and a
// generic message whose attribute value never closes, a generic message whose root never closes,
// an extended message one byte over the limit) sent over loopback while a probe on the GUI
// thread records each hold (see gui_hold_probe.h). A message at the size limit is the one thing
// the GUI thread may take longer than a frame for: the budget is that of the largest orders, the
// longest hold at most 50 ms; a message whose root never closes is refused without the parser,
// whose judgement of an unclosed attribute value alone takes about 80 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <string>
#include <system_error>

#include "bench_support.h"
#include "debug_class.h"
#include "gui_hold_probe.h"
#include "log_file.h"
#include "newpos6_message.h"
#include "oversized_message.h"
#include "paths.h"
#include "sim_connection.h"
#include "temp_folder.h"
#include "xml_tcp_listener.h"

namespace {

using namespace std::chrono;

constexpr double BudgetMaxHoldMicroseconds = 50000.0;
constexpr milliseconds Patience{30'000};
constexpr std::size_t Limit = TXMLTCPListener::MaxMessageSize;

struct TRefusedMessage {
    EnumListenerType Framing;
    std::string Bytes;
    // The text the listener takes as the message once all of it is in.
    std::size_t MessageSize;
};

TRefusedMessage Newpos6UnclosedAttribute() {
    return {ltNewpos6, FrameNewpos6(UnclosedAttributeMessage(Limit)), Limit};
}
TRefusedMessage GenericUnclosedAttribute() {
    return {ltGenericXML, UnclosedAttributeMessage(Limit), Limit};
}
TRefusedMessage GenericUnclosedRoot() {
    return {ltGenericXML, UnclosedRootMessage(Limit), Limit};
}
TRefusedMessage ExtendedOverTheLimit() {
    return {ltNewpos6Extended, UnclosedAttributeMessage(Limit + 1), Limit + 1};
}

// The register sends the message, ends its side and waits until the display closes.
void SendAndAwaitClose(std::uint16_t port, const std::string& bytes) {
    try {
        TSimConnection connection("127.0.0.1", port);
        connection.Send(bytes, Patience);
        connection.ShutdownWrite();
        connection.WaitForClose(Patience);
    } catch (const std::system_error&) {
        // The display may close before the last bytes are in: that is its refusal.
    }
}

void BM_RefusedMessageAtTheLimitGuiHolds(benchmark::State& state, TRefusedMessage (*make)()) {
    const pelk_test::TTempFolder root;
    SetProgramFolder(root.Folder());
    TLogWriter writer;
    TDebugClass debug{3, "ZuvDebug_"};
    const TRefusedMessage message = make();
    pelk_bench::THoldProbe probe;
    for (auto _ : state) {
        TXMLTCPListener listener(&debug);
        listener.OpenListener(0, message.Framing);
        const auto start = steady_clock::now();
        probe.Start();
        auto sent = std::async(std::launch::async, SendAndAwaitClose, listener.ListeningPort(),
                               std::cref(message.Bytes));
        const bool refused = pelk_bench::RunEventsUntil(
            [&] {
                return sent.wait_for(0s) == std::future_status::ready &&
                       listener.XMLMessage().size() == message.MessageSize;
            },
            Patience);
        probe.Stop();
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
        if (!refused) {
            state.SkipWithError("the message was not taken whole");
            return;
        }
    }
    probe.Report(state, BudgetMaxHoldMicroseconds);
}

BENCHMARK_CAPTURE(BM_RefusedMessageAtTheLimitGuiHolds, Newpos6UnclosedAttribute,
                  Newpos6UnclosedAttribute)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RefusedMessageAtTheLimitGuiHolds, GenericUnclosedAttribute,
                  GenericUnclosedAttribute)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RefusedMessageAtTheLimitGuiHolds, GenericUnclosedRoot, GenericUnclosedRoot)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RefusedMessageAtTheLimitGuiHolds, ExtendedOverTheLimit, ExtendedOverTheLimit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return pelk_bench::RunBenchmarks<QCoreApplication>(argc, argv);
}
