#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The soak's hostile peers: beside the well-behaved registers, peers that hold connections
// open without a word, drop websockets, flood datagrams, send oversized messages, zip bombs,
// very large orders and big files, each on threads of its own. They keep to the registers'
// quiet spells: the periodic cases wait while one runs, and the idle floods raise their count
// above the display's connection cap only inside one.

// Where the peers play; a port of 0 (an empty folder) leaves its cases out.
struct THostileTargets {
    // Every TCP port of the display: each gets its idle flood.
    std::vector<std::uint16_t> IdlePorts;
    std::uint16_t Newpos6Port = 0;
    std::uint16_t Newpos6ExtendedPort = 0;
    std::uint16_t GenericPort = 0;
    std::uint16_t MicrosPort = 0;
    // The NewPOS 6 file receiver.
    std::uint16_t ArchivePort = 0;
    // The zip-package connector.
    std::uint16_t ConnectorPort = 0;
    std::uint16_t WebPort = 0;
    // The NewPOS 3 lane's multicast port, resource and command, and the port of a second
    // register that only the peers use.
    std::uint16_t Newpos3Port = 0;
    std::string Newpos3Resource;
    std::uint16_t Newpos3Command = 0;
    std::uint16_t Newpos3SecondPort = 0;
    // The heartbeat channel's folder of sockets.
    std::string IpcFolder;
    std::string Host = "127.0.0.1";
};

enum class THostileCase {
    IdleFloods,
    WebsocketDrops,
    HeartbeatDatagrams,
    Newpos3Datagrams,
    OversizedMessages,
    ZipBombs,
    LargeOrders,
    BigTransfers,
};
inline constexpr std::size_t HostileCaseCount = 8;

class TSoakHostilePeers {
  public:
    using Clock = std::chrono::steady_clock;

    // The idle floods hold this many connections a port, and this many inside a quiet spell
    // (above the display's cap of 64).
    static constexpr std::size_t IdleConnections = 48;
    static constexpr std::size_t OverflowConnections = 80;
    // The overflow ends this long before the registers resume.
    static constexpr std::chrono::seconds OverflowMargin{3};

    // Starts the threads; they play from start to end.
    TSoakHostilePeers(THostileTargets targets, Clock::time_point start, Clock::time_point end);
    // Stops every thread (see Stop).
    ~TSoakHostilePeers();
    TSoakHostilePeers(const TSoakHostilePeers&) = delete;
    TSoakHostilePeers& operator=(const TSoakHostilePeers&) = delete;

    // Asks every thread to end, closes their connections and joins them.
    void Stop();
    // The registers send nothing from now until then.
    void BeginQuiet(Clock::time_point until);
    // One line per case: "soak: hostile <case>: N played, M failed" and its figures; for the
    // big transfers the seconds of the monotonic clock each arrived between.
    void PrintSummary(std::ostream& out) const;

  private:
    struct TCaseCount {
        std::atomic<std::uint64_t> Played{0};
        std::atomic<std::uint64_t> Failed{0};
        // Datagrams, messages or connections, as the case names them.
        std::atomic<std::uint64_t> Units{0};
    };

    // Waits until then; false when asked to stop.
    bool WaitUntil(const std::stop_token& stop, Clock::time_point then);
    // Waits until no quiet spell runs; false when asked to stop or the end has come.
    bool EnterCase(const std::stop_token& stop);
    void LeaveCase();
    bool QuietNow() const;
    // Plays the case every period from the start, each time it may. A round of a case played
    // every five minutes or less often waits while another such round plays.
    void RunPeriodic(const std::stop_token& stop, THostileCase which, std::chrono::seconds period,
                     const std::function<void(const std::stop_token&)>& play);
    void Fail(THostileCase which, const std::string& why);

    void PlayIdleFloods(const std::stop_token& stop);
    void PlayWebsocketDrops();
    void PlayHeartbeatDatagrams(const std::stop_token& stop);
    void PlayNewpos3Datagrams(const std::stop_token& stop);
    void PlayOversizedMessages();
    // The archives, made once on the zip bombs' thread, which alone uses them.
    void MakeZipBombs();
    void PlayZipBombs();
    void PlayLargeOrders();
    void PlayBigTransfers();

    TCaseCount& Count(THostileCase which) { return FCounts[static_cast<std::size_t>(which)]; }

    const THostileTargets FTargets;
    const Clock::time_point FStart;
    const Clock::time_point FEnd;
    mutable std::mutex FLock;
    std::condition_variable_any FChanged;
    Clock::time_point FQuietUntil{};
    bool FOverflowing = false;
    int FRunningCases = 0;
    std::atomic<std::size_t> FReportedFailures{0};
    std::array<TCaseCount, HostileCaseCount> FCounts;
    // The idle flood's figures at the web control: the most connections still open 2 s after
    // they were made, and the longest any one stayed open (ms).
    std::atomic<std::size_t> FWebKeptMost{0};
    std::atomic<std::int64_t> FWebLongestMs{0};
    std::atomic<std::size_t> FTransfers{0};
    // Each big transfer from its first byte sent to half a second after the display's close
    // (when it stores the file), in seconds of the monotonic clock (which the soak's GUI-hold
    // probe reads), under FLock.
    std::vector<std::pair<double, double>> FTransferWindows;
    // The five- and ten-minute rounds play one at a time, so that the GUI thread's holds while
    // one plays are its own.
    std::mutex FRoundTurn;
    std::atomic<std::int32_t> FLargeOrderNumber{0};
    std::string FBombArchive;
    std::string FLyingArchive;
    std::string FProbeArchive;
    // Last, so that they stop before the members they use go away.
    std::vector<std::jthread> FThreads;
};
