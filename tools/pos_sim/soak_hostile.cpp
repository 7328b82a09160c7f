/*
 * Runs hostile peers against the display during a soak, each case on its own std::jthread started
 * by the constructor, from FStart until FEnd or Stop. Periodic cases go through RunPeriodic, which
 * waits for the next round, takes FRoundTurn for rounds five minutes apart or more, enters through
 * EnterCase, plays, turns any exception into a Fail and leaves with LeaveCase. These share FLock
 * and FChanged with BeginQuiet. FQuietUntil holds back every case from entering, and FOverflowing,
 * set only by the idle-flood thread, does the same while the floods exceed the connection cap.
 * Counts gather in FCounts and come out in PrintSummary.
 */
#include "soak_hostile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "code_page.h"
#include "dax2_client.h"
#include "file_descriptor.h"
#include "file_transfer.h"
#include "generic_message.h"
#include "micros_message.h"
#include "newpos3_exchange.h"
#include "newpos6_message.h"
#include "npre_wire.h"
#include "oversized_message.h"
#include "sim_connection.h"
#include "soak_drive.h"
#include "zip_bomb.h"

namespace {

using namespace std::chrono;
using Clock = std::chrono::steady_clock;

// Each case comes from an address of its own, never the registers' 127.0.0.1, so that the
// display's log tells them apart and the lanes' per-address counts stay theirs.
constexpr const char* IdleFloodAddress = "127.0.0.2";
constexpr const char* WebsocketAddress = "127.0.0.3";
constexpr const char* OversizedAddress = "127.0.0.4";
constexpr const char* ZipBombAddress = "127.0.0.5";
constexpr const char* LargeOrderAddress = "127.0.0.6";
constexpr const char* TransferAddress = "127.0.0.7";
constexpr const char* Newpos3Address = "127.0.0.8";

// One idle-flood pass, the least wait in EnterCase, and the gap between new connections at a port:
// 100 ms gives at most ten a second.
constexpr auto FloodTurn = milliseconds(100);
// Connect timeout for every TCP connection the cases open.
constexpr auto ConnectLimit = milliseconds(1000);
// A web control connection still open this long after it was made counts as kept.
constexpr auto KeptAfter = seconds(2);
// How long a close is awaited after the sending side ends; also the websocket handshake's
// deadline.
constexpr auto CloseLimit = seconds(10);
// Length of each heartbeat and NewPOS 3 datagram burst, cut short by FEnd, a stop request or a
// quiet spell.
constexpr auto BurstLength = seconds(10);
constexpr std::size_t WebsocketDropsPerTurn = 8;
// 4 MiB, the size the oversized NewPOS 6 and generic messages are built around; some go one byte
// over.
constexpr std::size_t MaxMessageSize = 4u << 20;
constexpr std::size_t MicrosLineLimit = 1u << 20;
// 1 GiB of zeros, deflated once and shared by every zip-bomb entry, so the five entries claim 5
// GiB in all.
constexpr std::uint64_t BombSize = 1ull << 30;
constexpr std::size_t BombEntries = 5;
constexpr std::size_t LargeOrderItems = 5000;
// 64 MiB; every second transfer adds one byte.
constexpr std::size_t TransferSize = 64u << 20;
constexpr auto StoreAllowance = milliseconds(500);
// Only the first 20 failures across all cases are printed; later ones are just counted.
constexpr std::size_t ReportedFailures = 20;
// Cases played this seldom or less play their rounds one at a time.
constexpr auto RoundPeriod = minutes(5);
// Register number every large order carries.
constexpr std::int32_t LargeOrderRegister = 60;

// Indexed by THostileCase, so the order must follow the enum; Fail and PrintSummary read it.
constexpr std::array<const char*, HostileCaseCount> CaseNames{
    "idle floods",        "websocket drops", "heartbeat datagrams", "newpos3 datagrams",
    "oversized messages", "zip bombs",       "large orders",        "big transfers"};

// Sends the bytes from the address, ends the sending side and waits for the display's close.
// A display that drops the connection while the bytes go out has closed it too.
bool SendAndAwaitClose(const std::string& host, std::uint16_t port, const char* from,
                       const std::string& bytes, milliseconds sendLimit = seconds(60)) {
    TSimConnection connection(host, port, ConnectLimit, from);
    try {
        // A reset or broken pipe while sending means the display closed first, which counts as the
        // wanted close; any other error goes to the caller, which reports it.
        connection.Send(bytes, sendLimit);
    } catch (const std::system_error& e) {
        if (e.code().value() == EPIPE || e.code().value() == ECONNRESET)
            return true;
        throw;
    }
    // Half-closing tells the display nothing more comes, so only its own close ends the wait of up
    // to ten seconds.
    connection.ShutdownWrite();
    return connection.WaitForClose(CloseLimit).Closed;
}

// The datagrams that the NewPOS 3 listener must drop: too short for a header, a length that
// does not match, no mark, and a response where a request belongs.
std::vector<std::string> BadNewpos3Datagrams(const std::string& resource, std::uint16_t command) {
    TNewpos3Request request;
    request.Resource = resource;
    request.Command = command;
    request.Payload = "<Order/>";
    // A well-formed request is built first; each bad datagram is a corruption or variant of it.
    const std::string good = BuildNewpos3Datagram(request);
    std::string wrongLength = good;
    // Raises the byte at offset 28 by 7, so this copy differs from the good one only there.
    wrongLength[28] = static_cast<char>(wrongLength[28] + 7);
    std::string unmarked = good;
    // Overwrites the four bytes from offset 32 with "XXXX".
    unmarked.replace(32, 4, "XXXX");
    TNpreWireMessage response;
    response.Resource = NpreResourceField(Utf8ToUtf16(resource));
    response.Command = command;
    // Encoded through the NPRE encoder rather than BuildNewpos3Datagram, with Kind set to 1 and
    // the request's resource, command and payload.
    response.Kind = 1;
    response.Payload = request.Payload;
    // The first is one byte short of NpreHeaderSize; the four come back in a fixed order that
    // PlayNewpos3Datagrams cycles through.
    return {good.substr(0, NpreHeaderSize - 1), wrongLength, unmarked,
            EncodeNpreDatagram(response)};
}

// The UDP socket sends from the address.
void BindDatagramSocket(const TFileDescriptor& socket, const char* address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one; only the source address is fixed.
    inet_pton(AF_INET, address, &local.sin_addr);
    // A descriptor below zero is reported with whatever errno is in place at the time.
    if (socket.Get() < 0 ||
        ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "UDP socket from " + std::string(address));
}

// Destination of the NewPOS 3 datagrams: the default multicast group at the given port.
sockaddr_in GroupAddress(std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, Newpos3DefaultGroup, &target.sin_addr);
    return target;
}

// steady_clock is CLOCK_MONOTONIC, which other processes (the soak's probe) read too.
double MonotonicSeconds() {
    // Seconds since the steady clock's epoch as a double, the unit FTransferWindows and
    // PrintSummary use.
    return duration<double>(Clock::now().time_since_epoch()).count();
}

// An order of distinct items, each at ten cents.
TSimOrder LargeOrder(std::int32_t orderNumber) {
    TSimOrder order;
    order.Register = LargeOrderRegister;
    order.OrderNumber = orderNumber;
    for (std::size_t i = 0; i < LargeOrderItems; ++i) {
        TSimLine line;
        // Codes 100000 to 104999 keep every item distinct.
        line.Code = 100000 + static_cast<std::int32_t>(i);
        line.Price = "0.10";
        line.Name = "SOAK ITEM " + std::to_string(i);
        order.Items.push_back(std::move(line));
    }
    // 5000 items at 0.10 make 500, printed as "500.00"; the integer division is exact for 5000.
    order.Total = std::to_string(LargeOrderItems / 10) + ".00";
    order.Tax = "0.00";
    return order;
}

}  // namespace

TSoakHostilePeers::TSoakHostilePeers(THostileTargets targets, Clock::time_point start,
                                     Clock::time_point end)
    : FTargets(std::move(targets)), FStart(start), FEnd(end) {
    // Each periodic case gets one jthread running RunPeriodic; play is copied into the thread's
    // lambda and converted to the std::function RunPeriodic takes.
    const auto periodic = [this](THostileCase which, std::chrono::seconds period, auto play) {
        FThreads.emplace_back([this, which, period, play](std::stop_token stop) {
            RunPeriodic(stop, which, period, play);
        });
    };
    // A case starts only when its target is set; the oversized messages always start and skip each
    // message whose port is 0.
    if (!FTargets.IdlePorts.empty())
        FThreads.emplace_back([this](std::stop_token stop) { PlayIdleFloods(stop); });
    if (FTargets.WebPort != 0)
        periodic(THostileCase::WebsocketDrops, seconds(10),
                 [this](const std::stop_token&) { PlayWebsocketDrops(); });
    if (!FTargets.IpcFolder.empty())
        periodic(THostileCase::HeartbeatDatagrams, minutes(1),
                 [this](const std::stop_token& s) { PlayHeartbeatDatagrams(s); });
    if (FTargets.Newpos3Port != 0)
        periodic(THostileCase::Newpos3Datagrams, minutes(1),
                 [this](const std::stop_token& s) { PlayNewpos3Datagrams(s); });
    periodic(THostileCase::OversizedMessages, minutes(5),
             [this](const std::stop_token&) { PlayOversizedMessages(); });
    if (FTargets.ConnectorPort != 0) {
        // MakeZipBombs runs before RunPeriodic's first wait for FStart, so the archives exist
        // before the first round.
        FThreads.emplace_back([this](std::stop_token stop) {
            // Made during the warm-up: a gibibyte takes the deflater a few seconds.
            MakeZipBombs();
            RunPeriodic(stop, THostileCase::ZipBombs, minutes(10),
                        [this](const std::stop_token&) { PlayZipBombs(); });
        });
    }
    if (FTargets.GenericPort != 0 || FTargets.MicrosPort != 0)
        periodic(THostileCase::LargeOrders, minutes(5),
                 [this](const std::stop_token&) { PlayLargeOrders(); });
    if (FTargets.ArchivePort != 0)
        periodic(THostileCase::BigTransfers, minutes(5),
                 [this](const std::stop_token&) { PlayBigTransfers(); });
}

TSoakHostilePeers::~TSoakHostilePeers() {
    Stop();
}

void TSoakHostilePeers::Stop() {
    // Stop is requested on every thread before any is joined, so they wind down together; clear
    // then joins each in turn, and a second call finds the vector empty.
    for (std::jthread& thread : FThreads)
        thread.request_stop();
    FChanged.notify_all();
    FThreads.clear();
}

void TSoakHostilePeers::BeginQuiet(Clock::time_point until) {
    {
        const std::lock_guard lock(FLock);
        // A later call replaces the spell rather than extending it, even when it names an earlier
        // time.
        FQuietUntil = until;
    }
    FChanged.notify_all();
}

bool TSoakHostilePeers::QuietNow() const {
    const std::lock_guard lock(FLock);
    // Polled by the datagram bursts between sends, so they stop soon after a spell begins.
    return Clock::now() < FQuietUntil;
}

bool TSoakHostilePeers::WaitUntil(const std::stop_token& stop, Clock::time_point then) {
    std::unique_lock lock(FLock);
    // The predicate never holds, so notifications do not end the wait: it lasts until then or a
    // stop request, and the result is true only when no stop was requested. A time already past
    // returns at once.
    return !FChanged.wait_until(lock, stop, then, [] { return false; }) && !stop.stop_requested();
}

bool TSoakHostilePeers::EnterCase(const std::stop_token& stop) {
    std::unique_lock lock(FLock);
    for (;;) {
        if (stop.stop_requested() || Clock::now() >= FEnd)
            return false;
        const Clock::time_point now = Clock::now();
        // Entry needs both no quiet spell and no overflow; the count taken here is what the idle
        // floods wait to reach zero before they overflow.
        if (now >= FQuietUntil && !FOverflowing) {
            ++FRunningCases;
            return true;
        }
        // Sleeps until the spell ends, and at least one flood turn, so an overflow is re-checked
        // every 100 ms; a stop request ends the sleep early.
        FChanged.wait_until(lock, stop, std::max(FQuietUntil, now + FloodTurn),
                            [] { return false; });
    }
}

void TSoakHostilePeers::LeaveCase() {
    {
        const std::lock_guard lock(FLock);
        // Paired with each successful EnterCase; RunPeriodic calls it also after a round that
        // threw.
        --FRunningCases;
    }
    FChanged.notify_all();
}

void TSoakHostilePeers::RunPeriodic(const std::stop_token& stop, THostileCase which,
                                    std::chrono::seconds period,
                                    const std::function<void(const std::stop_token&)>& play) {
    // Rounds are scheduled from FStart, so the first plays at the start and later ones on its
    // grid.
    Clock::time_point next = FStart;
    while (WaitUntil(stop, next)) {
        // Taken before the quiet spells are waited out: a round never plays inside one.
        std::unique_lock<std::mutex> turn;
        // Only cases of five minutes or more take FRoundTurn: the oversized messages, zip bombs,
        // large orders and big transfers; the others play alongside them.
        if (period >= RoundPeriod)
            turn = std::unique_lock(FRoundTurn);
        // Returning false ends the thread; the turn lock is released as it leaves scope.
        if (!EnterCase(stop))
            break;
        try {
            play(stop);
        } catch (const std::exception& e) {
            // Any exception from a round becomes one failure of the case, and the thread goes on
            // to the next round.
            Fail(which, std::string("ended early: ") + e.what());
        }
        LeaveCase();
        // Missed rounds are skipped, not caught up: a one-minute case whose round began at the
        // start and lasted 2.5 minutes next plays at the three-minute mark.
        while (next <= Clock::now())
            next += period;
    }
}

void TSoakHostilePeers::Fail(THostileCase which, const std::string& why) {
    // Every failure is counted, but FReportedFailures is shared by all cases, so only the first
    // twenty of the whole soak are printed.
    ++Count(which).Failed;
    if (++FReportedFailures <= ReportedFailures)
        std::cout << ("soak: hostile " + std::string(CaseNames[static_cast<std::size_t>(which)]) +
                      ": " + why + "\n")
                  << std::flush;
}

void TSoakHostilePeers::PlayIdleFloods(const std::stop_token& stop) {
    struct TIdle {
        std::unique_ptr<TSimConnection> Connection;
        Clock::time_point Opened;
    };
    struct TPortFlood {
        std::uint16_t Port = 0;
        std::vector<TIdle> Open;
        Clock::time_point NextOpen{};
    };
    std::vector<TPortFlood> floods;
    // One flood per listed port, each with its own open connections and pace.
    for (const std::uint16_t port : FTargets.IdlePorts)
        floods.push_back({port, {}, {}});
    TCaseCount& count = Count(THostileCase::IdleFloods);
    // The thread starts at once, but the floods begin only at FStart.
    if (!WaitUntil(stop, FStart))
        return;
    while (!stop.stop_requested() && Clock::now() < FEnd) {
        bool overflow = false;
        {
            const std::lock_guard lock(FLock);
            const Clock::time_point now = Clock::now();
            // The overflow starts once no periodic case runs, and ends before the registers
            // resume.
            FOverflowing =
                now + OverflowMargin < FQuietUntil && (FOverflowing || FRunningCases == 0);
            // Once set, the overflow holds while more than OverflowMargin of the spell is left,
            // and periodic cases cannot enter meanwhile. Example: a spell ending at T+20 s with
            // one case running at T begins overflowing when that case leaves and stops at T+17 s.
            overflow = FOverflowing;
        }
        // 48 connections a port outside the overflow, 80 inside it; at one new connection a turn,
        // going from 48 to 80 takes at least 3.2 s.
        const std::size_t target = overflow ? OverflowConnections : IdleConnections;
        for (TPortFlood& flood : floods) {
            const Clock::time_point now = Clock::now();
            const bool web = flood.Port == FTargets.WebPort;
            std::size_t kept = 0;
            // Drops connections the display has closed, counting each as a unit, and counts the
            // open ones older than KeptAfter; the zero wait only polls.
            std::erase_if(flood.Open, [&](const TIdle& idle) {
                const auto open = duration_cast<milliseconds>(now - idle.Opened);
                // For the web port, the longest age is taken over every connection checked, the
                // closed ones included.
                if (web)
                    FWebLongestMs = std::max<std::int64_t>(FWebLongestMs, open.count());
                if (!idle.Connection->WaitForAnswer(milliseconds(0)).Closed) {
                    kept += open >= KeptAfter ? 1 : 0;
                    return false;
                }
                ++count.Units;
                return true;
            });
            if (web)
                FWebKeptMost = std::max(FWebKeptMost.load(), kept);
            // Leaving the overflow trims the excess at once by dropping the connections at the
            // end, the newest.
            if (flood.Open.size() > target)
                flood.Open.resize(target);
            if (flood.Open.size() < target && now >= flood.NextOpen) {
                // One a turn: at most ten connections a second at each port.
                flood.NextOpen = now + FloodTurn;
                try {
                    flood.Open.push_back(
                        {std::make_unique<TSimConnection>(FTargets.Host, flood.Port, ConnectLimit,
                                                          IdleFloodAddress),
                         Clock::now()});
                    // Played counts connections opened; a failed connect is a failure and is tried
                    // again after a turn.
                    ++count.Played;
                } catch (const std::system_error& e) {
                    Fail(THostileCase::IdleFloods,
                         "port " + std::to_string(flood.Port) + ": " + e.what());
                }
            }
        }
        // The pass repeats every 100 ms plus the time the checks take.
        WaitUntil(stop, Clock::now() + FloodTurn);
    }
    {
        const std::lock_guard lock(FLock);
        // Cleared on exit so EnterCase is not left waiting on it.
        FOverflowing = false;
    }
    FChanged.notify_all();
}

void TSoakHostilePeers::PlayWebsocketDrops() {
    TCaseCount& count = Count(THostileCase::WebsocketDrops);
    // The handshake request is fixed; the answer's accept value is not checked, only its status.
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: " + FTargets.Host + ":" +
                                std::to_string(FTargets.WebPort) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: c29hayBkcm9wIGtleSAxMg==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    // Each drop uses a fresh connection; Played counts attempts, and a connect error ends the
    // whole round through RunPeriodic.
    for (std::size_t i = 0; i < WebsocketDropsPerTurn; ++i) {
        ++count.Played;
        TSimConnection connection(FTargets.Host, FTargets.WebPort, ConnectLimit, WebsocketAddress);
        connection.Send(upgrade);
        std::string answer;
        const Clock::time_point deadline = Clock::now() + CloseLimit;
        // Reads until the end of the response header, the display's close, or ten seconds.
        while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
            const TSimAnswer piece =
                connection.WaitForAnswer(duration_cast<milliseconds>(deadline - Clock::now()));
            answer += piece.Bytes;
            if (piece.Closed)
                break;
        }
        // Only the status line is searched for " 101 "; with no answer the failure shows an empty
        // line.
        if (answer.substr(0, answer.find("\r\n")).find(" 101 ") == std::string::npos) {
            Fail(THostileCase::WebsocketDrops,
                 "no websocket: \"" + answer.substr(0, answer.find("\r\n")) + "\"");
            continue;
        }
        // Gone without a close frame: half of them with a close, half with a reset.
        if (i % 2 == 0)
            connection.ShutdownWrite();
        else
            connection.Reset();
    }
}

void TSoakHostilePeers::PlayHeartbeatDatagrams(const std::stop_token& stop) {
    TCaseCount& count = Count(THostileCase::HeartbeatDatagrams);
    // One round is one burst; Units counts datagrams sent whole.
    ++count.Played;
    // Non-blocking, so a full receiver makes sendto fail instead of stalling the burst; such sends
    // are not counted.
    const TFileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const Clock::time_point end = std::min(FEnd, Clock::now() + BurstLength);
    std::size_t sockets = 0;
    while (!stop.stop_requested() && Clock::now() < end && !QuietNow()) {
        // The instances come and go: the folder is read again every second.
        std::vector<sockaddr_un> targets;
        std::error_code error;
        // The error_code overload leaves a missing or unreadable folder with no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(FTargets.IpcFolder, error)) {
            sockaddr_un target{};
            target.sun_family = AF_UNIX;
            const std::string path = entry.path().string();
            // Paths that do not fit sun_path with their terminator are skipped.
            if (path.size() >= sizeof target.sun_path)
                continue;
            std::memcpy(target.sun_path, path.c_str(), path.size() + 1);
            targets.push_back(target);
        }
        // Keeps the most sockets seen in one pass, so the burst fails only when no pass found any.
        sockets = std::max(sockets, targets.size());
        const Clock::time_point second = std::min(end, Clock::now() + seconds(1));
        // Sends two bytes to every socket in turn, as fast as possible, until the second is up.
        while (!targets.empty() && Clock::now() < second) {
            for (const sockaddr_un& target : targets) {
                if (::sendto(socket.Get(), "\x01\x02", 2, 0,
                             reinterpret_cast<const sockaddr*>(&target), sizeof target) == 2)
                    ++count.Units;
            }
        }
        // With no socket the rest of the second is waited out instead of spinning.
        if (targets.empty())
            WaitUntil(stop, second);
    }
    if (sockets == 0)
        Fail(THostileCase::HeartbeatDatagrams, "no socket in " + FTargets.IpcFolder);
}

void TSoakHostilePeers::PlayNewpos3Datagrams(const std::stop_token& stop) {
    TCaseCount& count = Count(THostileCase::Newpos3Datagrams);
    ++count.Played;
    // The lane's bad datagrams use its own resource and command; the second register's use
    // resource SECOND and command 1.
    const std::vector<std::string> lane =
        BadNewpos3Datagrams(FTargets.Newpos3Resource, FTargets.Newpos3Command);
    const std::vector<std::string> second = BadNewpos3Datagrams("SECOND", 1);
    const TFileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    BindDatagramSocket(socket, Newpos3Address);
    const sockaddr_in laneTarget = GroupAddress(FTargets.Newpos3Port);
    const sockaddr_in secondTarget = GroupAddress(FTargets.Newpos3SecondPort);
    // Units counts datagrams the kernel took, partial or whole.
    const auto send = [&](const std::string& datagram, const sockaddr_in& target) {
        if (::sendto(socket.Get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target) > 0)
            ++count.Units;
    };
    const Clock::time_point end = std::min(FEnd, Clock::now() + BurstLength);
    // One counter indexes both lists, so each list's sequence depends on how many sends fit in the
    // other's 10 ms.
    std::size_t turn = 0;
    while (!stop.stop_requested() && Clock::now() < end && !QuietNow()) {
        // The lane's port a datagram every 10 ms; the second register's at full speed.
        send(lane[turn++ % lane.size()], laneTarget);
        const Clock::time_point next = Clock::now() + milliseconds(10);
        while (FTargets.Newpos3SecondPort != 0 && Clock::now() < next)
            send(second[turn++ % second.size()], secondTarget);
        // Not woken by a stop request, which therefore waits at most the 10 ms.
        std::this_thread::sleep_until(next);
    }
}

void TSoakHostilePeers::PlayOversizedMessages() {
    TCaseCount& count = Count(THostileCase::OversizedMessages);
    struct TOversized {
        const char* What;
        std::uint16_t Port;
        std::string Bytes;
    };
    TNewpos6FrameOptions announcing;
    // The length text is set by hand while the body is only "<Order>"; the message's label states
    // what it announces.
    announcing.LengthText = "00400001";
    const std::vector<TOversized> messages{
        {"a NewPOS 6 header announcing 4 MiB + 1 bytes", FTargets.Newpos6Port,
         FrameNewpos6("<Order>", announcing)},
        {"a NewPOS 6 frame of 4 MiB", FTargets.Newpos6Port,
         FrameNewpos6(UnclosedAttributeMessage(MaxMessageSize))},
        {"4 MiB + 1 bytes at the extended port", FTargets.Newpos6ExtendedPort,
         UnclosedAttributeMessage(MaxMessageSize + 1)},
        {"4 MiB of XML whose root never closes", FTargets.GenericPort,
         UnclosedRootMessage(MaxMessageSize)},
        {"a MICROS line over 1 MiB", FTargets.MicrosPort,
         UnclosedAttributeMessage(MicrosLineLimit + 1024) + "\r\n"},
    };
    // Each message goes on its own connection; a port of 0 drops that message, not the round.
    for (const TOversized& message : messages) {
        if (message.Port == 0)
            continue;
        ++count.Played;
        try {
            // A display that keeps the connection open past the close limit is a failure; connect
            // and send errors are failures too, and the loop goes on.
            if (!SendAndAwaitClose(FTargets.Host, message.Port, OversizedAddress, message.Bytes))
                Fail(THostileCase::OversizedMessages,
                     std::string(message.What) + ": the display did not close the connection");
        } catch (const std::system_error& e) {
            Fail(THostileCase::OversizedMessages, std::string(message.What) + ": " + e.what());
        }
    }
}

void TSoakHostilePeers::MakeZipBombs() {
    // One deflate stream of zeros: five entries telling the truth about it, and one entry that
    // claims a mebibyte.
    const TZeroStream zeros = DeflateZeros(BombSize);
    // All six entries reuse the same deflated zeros and CRC; only the size each claims differs.
    std::vector<TZipMemoryEntry> entries;
    for (std::size_t i = 1; i <= BombEntries; ++i)
        entries.push_back(
            {"soak_bomb_" + std::to_string(i) + ".bin", zeros.Deflated, 8, zeros.Size, zeros.Crc});
    FBombArchive = BuildZipArchive(entries);
    // The single entry claims 1 MiB while its data inflate to a full GiB.
    FLyingArchive =
        BuildZipArchive({{"soak_bomb_lie.bin", zeros.Deflated, 8, 1u << 20, zeros.Crc}});
    // The probe holds one small stored file.
    FProbeArchive = BuildZipArchive({StoredZipEntry("soak_probe.txt", "soak probe\n")});
}

void TSoakHostilePeers::PlayZipBombs() {
    TCaseCount& count = Count(THostileCase::ZipBombs);
    // Each archive goes on its own connection, the probe last; every one must get the same
    // two-byte reply.
    for (const std::string* archive : {&FBombArchive, &FLyingArchive, &FProbeArchive}) {
        ++count.Played;
        try {
            TSimConnection connection(FTargets.Host, FTargets.ConnectorPort, ConnectLimit,
                                      ZipBombAddress);
            connection.Send(Dax2Frame("SOAKBOMB", *archive), seconds(60));
            std::string reply;
            const Clock::time_point deadline = Clock::now() + seconds(30);
            // Reads until two bytes, a close or thirty seconds; more than two bytes arriving in
            // one piece fail the comparison as well.
            while (reply.size() < 2 && Clock::now() < deadline) {
                const TSimAnswer piece =
                    connection.WaitForAnswer(duration_cast<milliseconds>(deadline - Clock::now()));
                reply += piece.Bytes;
                if (piece.Closed)
                    break;
            }
            if (reply != "\x4F\x03")
                Fail(THostileCase::ZipBombs, "an archive was not answered with 4F 03");
        } catch (const std::system_error& e) {
            // A connect or send error fails this archive and the loop moves to the next.
            Fail(THostileCase::ZipBombs, e.what());
        }
    }
}

void TSoakHostilePeers::PlayLargeOrders() {
    TCaseCount& count = Count(THostileCase::LargeOrders);
    ++count.Played;
    // Each round gets the next order number, from 1, shared by both register kinds.
    TSimOrder order = LargeOrder(++FLargeOrderNumber);
    // Shown, then ended, at each register kind.
    for (const TSoakStep step : {TSoakStep::Line, TSoakStep::End}) {
        for (const TSoakKind kind : {TSoakKind::Generic, TSoakKind::Micros}) {
            const std::uint16_t port =
                kind == TSoakKind::Generic ? FTargets.GenericPort : FTargets.MicrosPort;
            if (port == 0)
                continue;
            order.State = SoakStateOf(kind, step);
            order.Event = order.State;
            const std::string text = kind == TSoakKind::Generic
                                         ? BuildGenericMessage(order)
                                         : BuildMicrosMessage(order, TMicrosMessageOptions{});
            // Units counts messages attempted, whether or not they succeed.
            ++count.Units;
            try {
                // Built as UTF-8 and converted to windows-1252; each message goes on a fresh
                // connection.
                if (!SendAndAwaitClose(FTargets.Host, port, LargeOrderAddress,
                                       ConvertFromUtf8(text, "windows-1252")))
                    Fail(THostileCase::LargeOrders,
                         SoakKindName(kind) + ": the display did not close the connection");
            } catch (const std::system_error& e) {
                Fail(THostileCase::LargeOrders, SoakKindName(kind) + ": " + e.what());
            }
        }
    }
}

void TSoakHostilePeers::PlayBigTransfers() {
    TCaseCount& count = Count(THostileCase::BigTransfers);
    ++count.Played;
    // One name, its size alternating by a byte, so that each transfer replaces the last.
    const std::size_t size = TransferSize + (FTransfers++ % 2);
    try {
        const std::string header =
            BuildFileHeader("SOAK", "soak_transfer.bin", std::to_string(size));
        // The whole body is held in memory as 'p' bytes.
        const std::string content(size, 'p');
        // The window begins before the connect and header.
        const double began = MonotonicSeconds();
        TSimConnection connection(FTargets.Host, FTargets.ArchivePort, ConnectLimit,
                                  TransferAddress);
        connection.Send(header);
        // The body gets two minutes to send; the header the connection's default limit.
        connection.Send(content, seconds(120));
        connection.ShutdownWrite();
        // A missing close is reported, but the window is still recorded.
        if (!connection.WaitForClose(seconds(60)).Closed)
            Fail(THostileCase::BigTransfers, "the display did not close the transfer");
        // The display stores the file once the connection has ended: the moments after the
        // close belong to the transfer too, and no other round plays in them.
        std::this_thread::sleep_for(StoreAllowance);
        const std::lock_guard lock(FLock);
        // A thrown error skips the window, so only transfers that sent everything appear in the
        // summary.
        FTransferWindows.emplace_back(began, MonotonicSeconds());
    } catch (const std::system_error& e) {
        Fail(THostileCase::BigTransfers, e.what());
    }
}

void TSoakHostilePeers::PrintSummary(std::ostream& out) const {
    // An empty unit hides the Units figure for that case; the order follows THostileCase.
    static constexpr std::array<const char*, HostileCaseCount> Units{
        "connections closed by the display", "", "datagrams", "datagrams", "", "", "messages", ""};
    for (std::size_t i = 0; i < HostileCaseCount; ++i) {
        const TCaseCount& count = FCounts[i];
        out << "soak: hostile " << CaseNames[i] << ": " << count.Played << " played, "
            << count.Failed << " failed";
        if (*Units[i] != '\0')
            out << ", " << count.Units << " " << Units[i];
        // The web-control figures are read from atomics while the flood thread may still update
        // them.
        if (static_cast<THostileCase>(i) == THostileCase::IdleFloods && FTargets.WebPort != 0)
            out << ", web control: at most " << FWebKeptMost << " kept, the longest open "
                << FWebLongestMs << " ms";
        if (static_cast<THostileCase>(i) == THostileCase::BigTransfers) {
            const std::lock_guard lock(FLock);
            out << ", arriving at monotonic seconds";
            for (const auto& [began, ended] : FTransferWindows) {
                std::array<char, 64> window{};
                // Each window prints as begin-end in seconds with three decimals.
                std::snprintf(window.data(), window.size(), " %.3f-%.3f", began, ended);
                out << window.data();
            }
        }
        out << "\n";
    }
}
