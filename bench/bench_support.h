#pragma once

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion_table.h"
#include "heap_retention.h"
#include "private_runtime.h"
#include "sim_connection.h"
#include "sim_order.h"

namespace pelk_bench {

// Runs the event loop as the GUI thread does (asleep until something happens) until done()
// holds or patience runs out.
template <typename Done>
bool RunEventsUntil(Done done, std::chrono::milliseconds patience) {
    QTimer wake;  // so that a lost event cannot make the wait endless
    wake.start(100);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The microseconds from start until now.
inline double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// Writes the bytes on the connection from a thread of its own while this thread runs the
// event loop until arrived() holds: a message larger than the socket's buffers is read by the
// display, on this thread, while it is being written. The microseconds from the start of the
// write until arrived; none when the write failed or arrived did not hold within the patience.
template <typename Arrived>
std::optional<double> SendUntilArrived(TSimConnection& connection, const std::string& bytes,
                                       Arrived arrived, std::chrono::milliseconds patience) {
    bool written = true;
    const auto start = std::chrono::steady_clock::now();
    std::jthread writer([&] {
        try {
            connection.Send(bytes, patience);
        } catch (const std::exception&) {
            written = false;
        }
    });
    const bool done = RunEventsUntil(arrived, patience);
    const double latency = MicrosecondsSince(start);
    writer.join();
    if (!done || !written)
        return std::nullopt;
    return latency;
}

// Runs one round(latency) per iteration and times what it measured. A round prepares untimed
// what it needs, sets latency to the interval that a user waits for, in microseconds, and gives
// nullptr; or it gives why it failed, which ends the run with that error. The latencies.
template <typename Round>
std::vector<double> TimeRounds(benchmark::State& state, Round round) {
    std::vector<double> latencies;
    for (auto _ : state) {
        double latency = 0;
        if (const char* failure = round(latency)) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(latency / 1e6);
        latencies.push_back(latency);
    }
    return latencies;
}

// Times one send() per iteration until the events bring arrived(); the latencies in
// microseconds. A send that does not arrive within the patience ends the run with an error.
// After the timed interval, settle() runs untimed and gives nullptr, or why the run must end.
template <typename Send, typename Arrived, typename Settle>
std::vector<double> TimeSendsUntilArrived(benchmark::State& state, Send send, Arrived arrived,
                                          std::chrono::milliseconds patience, Settle settle) {
    return TimeRounds(state, [&](double& latency) -> const char* {
        const auto start = std::chrono::steady_clock::now();
        send();
        if (!RunEventsUntil(arrived, patience))
            return "no order change";
        latency = MicrosecondsSince(start);
        return settle();
    });
}

template <typename Send, typename Arrived>
std::vector<double> TimeSendsUntilArrived(benchmark::State& state, Send send, Arrived arrived,
                                          std::chrono::milliseconds patience) {
    return TimeSendsUntilArrived(state, send, arrived, patience,
                                 []() -> const char* { return nullptr; });
}

// Twenty items, five of them with a grill: 25 POS lines.
inline TSimOrder TwentyFiveLineOrder() {
    TSimOrder order;
    order.Register = 3;
    order.State = 1;
    order.OrderNumber = 42;
    order.Total = "57.30";
    order.Tax = "9.55";
    for (int i = 0; i < 20; ++i) {
        TSimLine item;
        item.Code = 1000 + i;
        item.Qty = 1 + i % 3;
        item.Price = "2.45";
        item.Name = "ITEM " + std::to_string(i) + "/Item number " + std::to_string(i);
        if (i % 4 == 0) {
            TSimLine grill;
            grill.Code = 5000 + i;
            grill.Qty = item.Qty;
            grill.Name = "No onion";
            item.Grills.push_back(grill);
        }
        order.Items.push_back(item);
    }
    return order;
}

// A catalogue of 400 items, every fifth a menu of two display items.
inline void FillConversionTable() {
    ConversionTable.clear();
    for (int code = 1000; code < 1400; ++code) {
        TConversionItem entry{code, {}};
        const int parts = code % 5 == 0 ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
            TAffichageItem item;
            item.PELKID = code * 10 + part;
            item.Qty = 1;
            item.NameLong = "Display item " + std::to_string(item.PELKID);
            item.NameDesc = item.NameLong;
            item.NameDT = item.NameLong;
            item.Image = "item.png";
            entry.PELKItem.push_back(item);
        }
        ConversionTable.push_back(entry);
    }
}

inline double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// The median and p99 of the latencies (microseconds) as the benchmark's counters, beside the p99
// budget and whether it was met; each counter's name starts with prefix.
inline void ReportLatencies(benchmark::State& state, const std::vector<double>& latencies,
                            double budgetP99, const std::string& prefix = "") {
    if (latencies.empty())
        return;
    const double p99 = Percentile(latencies, 0.99);
    state.counters[prefix + "median_us"] = Percentile(latencies, 0.5);
    state.counters[prefix + "p99_us"] = p99;
    state.counters[prefix + "p99_budget_us"] = budgetP99;
    state.counters[prefix + "within_budget"] = p99 <= budgetP99 ? 1 : 0;
}

// Runs the program's benchmarks in an application of the given kind: offscreen, since fonts and
// images need a GUI application but never a screen, and with a runtime folder of the run's own,
// so that a controller's heartbeat stays among the run's processes.
// Another platform (X11 under Xvfb) may be named where the screen itself is measured.
template <typename Application>
int RunBenchmarks(int argc, char** argv, const char* platform = "offscreen") {
    // The heaps as the program sets them up, before anything allocates much.
    LimitHeapRetention();
    qputenv("QT_QPA_PLATFORM", platform);
    const pelk_test::TPrivateRuntimeFolder runtime;
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace pelk_bench
