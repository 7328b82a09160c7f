/*
 * Runs the long soak: the command line becomes options, each lane gets a register with its own
 * order cycle, and one loop paces messages at the set rate, giving the registers turns
 * round-robin. Each message is built for its lane's kind. NewPOS 6 frames are checked write by
 * write, NewPOS 3 requests go out as multicast exchanges, and the other kinds go on a connection
 * of their own. Failures and unclosed connections are counted per kind, and the first twenty
 * failures are printed. Once a minute the loop may let open orders finish and then fall quiet,
 * with optional hostile peers running between the warm-up and the last minute.
 */
#include "soak_command.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "code_page.h"
#include "command_line.h"
#include "external_command.h"
#include "generic_message.h"
#include "micros_message.h"
#include "newpos3_exchange.h"
#include "newpos3_message.h"
#include "newpos6_message.h"
#include "sim_connection.h"
#include "soak_drive.h"
#include "soak_hostile.h"
#include "str_to_int.h"

// Printed after the error text whenever the command line cannot be read.
const char* const SoakUsage =
    R"(       pos_sim --soak SECONDS --lane LANE [--lane LANE...] [--rate N] [--quiet SECONDS]
               [--link URL] [--host HOST] [--seed N] [--hostile SECONDS [--archive PORT]
               [--connector PORT] [--web PORT] [--newpos3-second PORT] [--ipc FOLDER]]

  --soak SECONDS   drive the display for this long: the lanes take turns, one message at a
                   time, N messages a second in all (--rate, 10); each register plays orders
                   of 1 to 8 lines, line by line, then the total and the end (one order in
                   five is cancelled after its lines); every fourth NewPOS 6 frame goes out in
                   two writes, the first of which must be answered with 0x06, and every frame
                   must be closed by the display; every NewPOS 3 request must get a response
  --lane LANE      newpos6:PORT, newpos6x:PORT (the extended message, then the
                   register's end), generic:PORT, micros:PORT (XML lines and data blocks by
                   turns), command:PORT (the command channel: ADD_HIDDEN_ITEM, and every
                   twentieth command the --link page, when given) or
                   newpos3:RESOURCE:COMMAND[:PORT] (on the group 231.0.0.233)
  --quiet SECONDS  once a minute the registers finish their open orders and then send
                   nothing for this long, so that the display shows its end screen and
                   returns to its slide show (0: never)
  --hostile SECONDS  after this warm-up and until a minute before the end, hostile peers
                   play beside the registers, each from an address of its own in 127.0.0.0/8:
                   idle floods at every TCP port (the lanes', --archive: the file receiver,
                   --connector: the zip-package connector, --web: the web control), above
                   the display's connection cap in the quiet spells; websocket drops at the
                   web control; heartbeat datagrams to each socket in the --ipc folder;
                   malformed NewPOS 3 datagrams at the lane's port and, at full speed, at
                   --newpos3-second; oversized messages at the register ports; zip bombs at
                   the connector; 5,000-item orders at the generic and MICROS ports; 64 MiB
                   files at the file receiver
)";

namespace {

// How long a NewPOS 6 session waits for each answer and a NewPOS 3 exchange for its response; the
// failure texts quote it in seconds.
constexpr auto AnswerLimit = std::chrono::seconds(5);
// How long Deliver waits for the display's close; running past it counts as Unclosed, not as a
// failure.
constexpr auto CloseLimit = std::chrono::seconds(2);
// Only this many failures are printed in detail; every failure is still counted.
constexpr std::size_t ReportedFailures = 20;

// Duration 0 and an empty Lanes are the unset states that ParseSoakOptions rejects.
struct TSoakOptions {
    std::chrono::seconds Duration{0};
    std::vector<TSoakLane> Lanes;
    std::int32_t Rate = 10;
    std::chrono::seconds Quiet{0};
    std::string Link;
    std::string Host = "127.0.0.1";
    // Each lane's order cycle is seeded with Seed plus the lane's index, so lanes differ while the
    // same seed repeats a run.
    std::uint32_t Seed = 1;
    // Zero means no hostile peers are started.
    std::chrono::seconds Hostile{0};
    THostileTargets Targets;
};

struct TKindCount {
    std::uint64_t Sent = 0;
    // Messages whose Send returned a fault or threw; only this count decides the exit code.
    std::uint64_t Failed = 0;
    // Connections that the display had not closed within the limit after the register's end.
    std::uint64_t Unclosed = 0;
};

// Parses with TryStrToInt and rejects values below least; for example "--rate 0" with least 1
// throws "--rate takes a number from 1, not "0"".
std::int32_t Number(const std::string& option, const std::string& text, std::int32_t least) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < least)
        throw std::invalid_argument(option + " takes a number from " + std::to_string(least) +
                                    ", not \"" + text + "\"");
    return value;
}

// Accepts 1 to 65535; Number already rejects zero and negatives.
std::uint16_t PortOption(const std::string& option, const std::string& text) {
    const std::int32_t port = Number(option, text, 1);
    if (port > 65535)
        throw std::invalid_argument(option + " takes a port number, not \"" + text + "\"");
    return static_cast<std::uint16_t>(port);
}

// The lanes' ports as the hostile peers' targets: every TCP port gets an idle flood, the first
// register of each kind the oversized and large messages.
void AddLaneTargets(TSoakOptions& options) {
    THostileTargets& targets = options.Targets;
    targets.Host = options.Host;
    // Keeps only the first lane's port of each kind: with newpos6:9000 and newpos6:9001,
    // Newpos6Port is 9000, while both ports still join IdlePorts.
    const auto first = [](std::uint16_t& port, std::uint16_t lanePort) {
        if (port == 0)
            port = lanePort;
    };
    for (const TSoakLane& lane : options.Lanes) {
        switch (lane.Kind) {
            case TSoakKind::Newpos6:
                first(targets.Newpos6Port, lane.Port);
                break;
            case TSoakKind::Newpos6Extended:
                first(targets.Newpos6ExtendedPort, lane.Port);
                break;
            case TSoakKind::Generic:
                first(targets.GenericPort, lane.Port);
                break;
            case TSoakKind::Micros:
                first(targets.MicrosPort, lane.Port);
                break;
            // Command lanes get no targeted messages, but their port still joins the idle floods.
            case TSoakKind::Command:
                break;
            // Each NewPOS 3 lane overwrites these, so the last one wins; continue keeps its port,
            // a multicast group's, out of the TCP idle floods.
            case TSoakKind::Newpos3:
                targets.Newpos3Port = lane.Port;
                targets.Newpos3Resource = lane.Resource;
                targets.Newpos3Command = lane.Command;
                continue;
        }
        targets.IdlePorts.push_back(lane.Port);
    }
    // Zero means the option was not given, so that service gets no idle flood.
    for (const std::uint16_t port : {targets.ArchivePort, targets.ConnectorPort, targets.WebPort}) {
        if (port != 0)
            targets.IdlePorts.push_back(port);
    }
}

// Options may come in any order, and a repeat overwrites the earlier value, except --lane, which
// appends. The value lambda takes the next argument and moves i past it.
TSoakOptions ParseSoakOptions(int argc, char** argv) {
    TSoakOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        if (option == "--soak")
            options.Duration = std::chrono::seconds(Number(option, value(), 1));
        else if (option == "--lane")
            options.Lanes.push_back(ParseSoakLane(value()));
        else if (option == "--rate")
            options.Rate = Number(option, value(), 1);
        else if (option == "--quiet")
            options.Quiet = std::chrono::seconds(Number(option, value(), 0));
        else if (option == "--link")
            options.Link = value();
        else if (option == "--host")
            options.Host = value();
        else if (option == "--seed")
            options.Seed = static_cast<std::uint32_t>(Number(option, value(), 0));
        else if (option == "--hostile")
            options.Hostile = std::chrono::seconds(Number(option, value(), 1));
        else if (option == "--archive")
            options.Targets.ArchivePort = PortOption(option, value());
        else if (option == "--connector")
            options.Targets.ConnectorPort = PortOption(option, value());
        else if (option == "--web")
            options.Targets.WebPort = PortOption(option, value());
        else if (option == "--newpos3-second")
            options.Targets.Newpos3SecondPort = PortOption(option, value());
        else if (option == "--ipc")
            options.Targets.IpcFolder = value();
        else
            throw std::invalid_argument("unknown option for --soak: " + option);
    }
    // Number needs at least 1 for --soak, so zero here means --soak itself was absent.
    if (options.Duration.count() == 0)
        throw std::invalid_argument("--soak needs its time in seconds");
    if (options.Lanes.empty())
        throw std::invalid_argument("--soak needs at least one --lane");
    // The hostile window runs from the warm-up to a minute before the end: --soak 300 accepts
    // --hostile 240 (240 + 60 = 300) but rejects 241.
    if (options.Hostile.count() > 0 && options.Duration < options.Hostile + std::chrono::minutes(1))
        throw std::invalid_argument("--hostile needs its warm-up and a minute more within --soak");
    // Runs after the loop so the targets take the final --host and every port option, whatever
    // their order.
    AddLaneTargets(options);
    return options;
}

// One lane's register with its orders and its count of messages.
struct TSoakRegister {
    TSoakLane Lane;
    TSoakOrderCycle Orders;
    std::uint64_t Messages = 0;
};

// A complete NewPOS 6 frame is answered by the close; each write before it by 0x06.
std::string CheckNewpos6Answers(const std::vector<TSimStep>& steps, std::size_t writes) {
    if (steps.size() != writes)
        return "the display closed after write " + std::to_string(steps.size()) + " of " +
               std::to_string(writes);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        if (steps[i].Answer.Bytes != "\x06" || steps[i].Answer.Closed)
            return "write " + std::to_string(i + 1) + " was not answered with 0x06";
    }
    if (!steps.back().Answer.Closed || !steps.back().Answer.Bytes.empty())
        return "the display did not close the connection after the frame within " +
               std::to_string(AnswerLimit.count()) + " s";
    return {};
}

// Sends the bytes on a connection of their own and ends it; true when the display closed its
// side within the limit.
bool SendAndEnd(const std::string& host, std::uint16_t port, const std::string& bytes) {
    TSimConnection connection(host, port);
    connection.Send(bytes);
    connection.ShutdownWrite();
    return connection.WaitForClose(CloseLimit).Closed;
}

// FOptions is a reference, so the options must outlive the run, as they do in RunSoakCommand.
class TSoakRun {
  public:
    explicit TSoakRun(const TSoakOptions& options) : FOptions(options) {
        // Register numbers cycle 1 to 9 by lane index, so a tenth lane reuses register 1.
        for (std::size_t i = 0; i < options.Lanes.size(); ++i)
            FRegisters.push_back({options.Lanes[i],
                                  TSoakOrderCycle(options.Seed + static_cast<std::uint32_t>(i),
                                                  static_cast<std::int32_t>(i % 9) + 1),
                                  0});
    }

    // Sleeps until each message's slot, lets a register send, and every minute prints progress or
    // starts a quiet spell. Ends at the duration, then stops the hostile peers and gives
    // Summarize's exit code.
    int Run() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + FOptions.Duration;
        // For example, a rate of 10 gives 100,000 µs; integer division makes any rate above a
        // million zero, so messages then follow without pause.
        const auto interval = std::chrono::microseconds(1'000'000 / FOptions.Rate);
        Clock::time_point next = start;
        Clock::time_point nextReport = start + std::chrono::minutes(1);
        Clock::time_point nextQuiet = start + std::chrono::minutes(1);
        std::size_t turn = 0;
        std::optional<TSoakHostilePeers> hostile;
        if (FOptions.Hostile.count() > 0)
            hostile.emplace(FOptions.Targets, start + FOptions.Hostile,
                            end - std::chrono::minutes(1));
        while (Clock::now() < end) {
            std::this_thread::sleep_until(next);
            // Finishing is only possible when --quiet is above zero.
            const bool finishing = FOptions.Quiet.count() > 0 && Clock::now() >= nextQuiet;
            TSoakRegister* reg = NextRegister(turn, finishing);
            // No register means every order-playing register is between orders, so the quiet spell
            // starts. It is cut short at the end, and the hostile peers learn of it so they can
            // flood harder.
            if (reg == nullptr) {
                const Clock::time_point resume = std::min(end, Clock::now() + FOptions.Quiet);
                if (hostile)
                    hostile->BeginQuiet(resume);
                std::this_thread::sleep_until(resume);
                // The next quiet is a minute after this one ends, and the pace restarts from now
                // instead of catching up the silence.
                nextQuiet = Clock::now() + std::chrono::minutes(1);
                next = Clock::now();
                continue;
            }
            Step(*reg);
            next += interval;
            // After a stall the pace goes on from now, without a burst to catch up.
            if (next + std::chrono::seconds(1) < Clock::now())
                next = Clock::now();
            // Reports are a fixed minute apart from start, even when a quiet spell spans several
            // of them.
            if (Clock::now() >= nextReport) {
                ReportProgress(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start));
                nextReport += std::chrono::minutes(1);
            }
        }
        if (hostile) {
            hostile->Stop();
            hostile->PrintSummary(std::cout);
        }
        return Summarize();
    }

  private:
    // The register whose turn it is; while the registers finish their orders, only one with an
    // open order (none when all are between orders).
    TSoakRegister* NextRegister(std::size_t& turn, bool finishing) {
        for (std::size_t tried = 0; tried < FRegisters.size(); ++tried) {
            TSoakRegister& reg = FRegisters[turn++ % FRegisters.size()];
            if (!finishing)
                return &reg;
            if (reg.Lane.Kind != TSoakKind::Command && !reg.Orders.BetweenOrders())
                return &reg;
        }
        return nullptr;
    }

    // Counts the message before sending, so a message that throws is still counted as sent, and
    // its exception text becomes the fault. FFailures spans all kinds and limits the detailed
    // printing.
    void Step(TSoakRegister& reg) {
        const TSoakMessage message = reg.Orders.Next();
        TKindCount& count = FCounts[reg.Lane.Kind];
        ++count.Sent;
        ++reg.Messages;
        std::string fault;
        try {
            fault = Send(reg, message, count);
        } catch (const std::exception& e) {
            fault = e.what();
        }
        if (fault.empty())
            return;
        ++count.Failed;
        if (++FFailures <= ReportedFailures)
            std::cout << "soak: " << SoakKindName(reg.Lane.Kind) << " " << Name(reg.Lane)
                      << ", message " << reg.Messages << " (order " << message.Order.OrderNumber
                      << ", state " << SoakStateOf(reg.Lane.Kind, message.Step) << "): " << fault
                      << std::endl;
    }

    // The message of the step on the lane's register; what went wrong, or nothing.
    std::string Send(const TSoakRegister& reg, const TSoakMessage& message, TKindCount& count) {
        // Works on a copy so the kind's state and event can be set without touching the cycle's
        // order.
        const TSoakLane& lane = reg.Lane;
        TSimOrder order = message.Order;
        order.State = SoakStateOf(lane.Kind, message.Step);
        // Event copies the state, which for NewPOS 3 is already the event from SoakStateOf.
        order.Event = order.State;
        switch (lane.Kind) {
            // The text is converted to windows-1252 before framing. Each register's 4th, 8th, …
            // message is split at the frame's middle into two writes.
            case TSoakKind::Newpos6: {
                const std::string frame =
                    FrameNewpos6(ConvertFromUtf8(BuildNewpos6Standard(order), "windows-1252"));
                TSimPlan plan;
                plan.Writes = reg.Messages % 4 == 0 ? SplitAt(frame, {frame.size() / 2})
                                                    : std::vector<std::string>{frame};
                plan.AnswerWait = AnswerLimit;
                return CheckNewpos6Answers(RunSimSession(FOptions.Host, lane.Port, plan),
                                           plan.Writes.size());
            }
            // Sent as built, without the windows-1252 conversion. Delivered kinds fail only when
            // an exception is thrown; a missing close is only counted.
            case TSoakKind::Newpos6Extended:
                Deliver(lane, BuildNewpos6Extended(order), count);
                return {};
            case TSoakKind::Generic:
                Deliver(lane, ConvertFromUtf8(BuildGenericMessage(order), "windows-1252"), count);
                return {};
            case TSoakKind::Micros: {
                // The cancel flag is set only on the Cancel step, whose state is the order's own.
                const TMicrosMessageOptions micros{message.Step == TSoakStep::Cancel, false};
                // Even order numbers go as XML messages and odd ones as data blocks, so a lane
                // alternates order by order.
                const std::string line = order.OrderNumber % 2 == 0
                                             ? BuildMicrosMessage(order, micros)
                                             : BuildMicrosDataBlock(order, micros);
                Deliver(lane, ConvertFromUtf8(line, "windows-1252"), count);
                return {};
            }
            case TSoakKind::Command: {
                // With --link given, the 20th, 40th, … command loads the page; every other command
                // adds a hidden item.
                const bool load = !FOptions.Link.empty() && reg.Messages % 20 == 0;
                Deliver(lane,
                        load ? BuildLoadObjectCommand(FOptions.Link) : BuildAddHiddenItemCommand(),
                        count);
                return {};
            }
            case TSoakKind::Newpos3: {
                TNewpos3Request request;
                request.Resource = lane.Resource;
                request.Command = lane.Command;
                request.Payload = BuildNewpos3Message(order);
                const auto response = ExchangeNewpos3(Newpos3DefaultGroup, lane.Port,
                                                      BuildNewpos3Datagram(request), AnswerLimit);
                // An empty optional means no response came within AnswerLimit, which counts as a
                // failure.
                if (!response)
                    return "no response within " + std::to_string(AnswerLimit.count()) + " s";
                return {};
            }
        }
        return {};
    }

    void Deliver(const TSoakLane& lane, const std::string& bytes, TKindCount& count) {
        if (!SendAndEnd(FOptions.Host, lane.Port, bytes))
            ++count.Unclosed;
    }

    static std::string Name(const TSoakLane& lane) {
        if (lane.Kind == TSoakKind::Newpos3)
            return lane.Resource + " command " + std::to_string(lane.Command);
        return "port " + std::to_string(lane.Port);
    }

    // Sums Sent over the kinds present; the failure count spans all kinds.
    void ReportProgress(std::chrono::seconds elapsed) const {
        std::uint64_t sent = 0;
        for (const auto& [kind, count] : FCounts)
            sent += count.Sent;
        std::cout << "soak: " << elapsed.count() << " s, " << sent << " messages, " << FFailures
                  << " failed" << std::endl;
    }

    // A kind appears only once Step has sent one of its messages, since Step creates its entry.
    // Unclosed counts are printed only for the kinds delivered on a connection of their own.
    int Summarize() const {
        bool answered = true;
        for (const auto& [kind, count] : FCounts) {
            std::cout << "soak: " << SoakKindName(kind) << ": " << count.Sent << " messages, "
                      << count.Failed << " failed";
            if (kind != TSoakKind::Newpos6 && kind != TSoakKind::Newpos3)
                std::cout << ", " << count.Unclosed << " connections not closed by the display";
            std::cout << "\n";
            answered = answered && count.Failed == 0;
        }
        std::cout << (answered ? "soak: every message answered\n" : "soak: messages failed\n");
        return answered ? 0 : 1;
    }

    const TSoakOptions& FOptions;
    std::vector<TSoakRegister> FRegisters;
    // Being a std::map, it lists the kinds in the enum's order in the summary.
    std::map<TSoakKind, TKindCount> FCounts;
    std::size_t FFailures = 0;
};

}  // namespace

bool IsSoakCommand(int argc, char** argv) {
    return HasOption(argc, argv, "--soak");
}

// Raises the open-file soft limit to the hard limit, ignoring any failure, then reads the options.
// A wrong command line gives 2, and a run gives Summarize's 0 or 1.
int RunSoakCommand(int argc, char** argv) {
    // The idle floods hold hundreds of connections at once.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    // Lives until the run returns, as the reference in TSoakRun requires.
    TSoakOptions options;
    try {
        options = ParseSoakOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "pos_sim: " << e.what() << "\n" << SoakUsage;
        return 2;
    }
    return TSoakRun(options).Run();
}
