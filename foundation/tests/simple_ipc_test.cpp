#include "simple_ipc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "clock.h"
#include "event_pump.h"
#include "log_file.h"
#include "log_lines.h"
#include "paths.h"
#include "private_runtime.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using pelk_test::PumpUntil;
using pelk_test::TTempFolder;

constexpr std::chrono::milliseconds Patience = 5s;

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A plain datagram socket bound at a path: sees the channel's datagrams as they are on the
// wire, and sends datagrams of any form.
class TRawSocket {
  public:
    explicit TRawSocket(const std::string& path)
        : FFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_un address = AddressOf(path);
        if (bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
    }
    ~TRawSocket() { close(FFd); }
    TRawSocket(const TRawSocket&) = delete;
    TRawSocket& operator=(const TRawSocket&) = delete;

    // The next datagram, or nothing when none came within the limit.
    std::optional<std::string> Receive(std::chrono::milliseconds limit = Patience) const {
        pollfd waiting{FFd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(limit.count())) != 1)
            return std::nullopt;
        std::string datagram(MaxIPCDatagramSize + 16, '\0');
        const ssize_t size = recv(FFd, datagram.data(), datagram.size(), 0);
        if (size < 0)
            return std::nullopt;
        datagram.resize(static_cast<std::size_t>(size));
        return datagram;
    }

    void SendTo(const std::string& path, const std::string& datagram) const {
        const sockaddr_un address = AddressOf(path);
        ASSERT_EQ(sendto(FFd, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(datagram.size()));
    }

  private:
    int FFd;
};

std::string Datagram(std::uint32_t dwData, const std::string& data) {
    std::string datagram;
    AppendUInt32LE(datagram, dwData);
    return datagram + data;
}

// What one instance received, in order.
struct TReceived {
    std::vector<std::string> Binary;
    std::vector<std::string> Text;
    std::vector<void*> Senders;

    void Listen(TssSimpleIPC& ipc) {
        ipc.SetOnBinMsgRecieved([this](void* sender, const void* data, std::size_t count) {
            Senders.push_back(sender);
            Binary.emplace_back(static_cast<const char*>(data), count);
        });
        ipc.SetOnTextMsgRecieved([this](void* sender, const std::string& text) {
            Senders.push_back(sender);
            Text.push_back(text);
        });
    }
    std::size_t Count() const { return Binary.size() + Text.size(); }
};

// Each test in a runtime folder of its own, its "Errors_" lines in a program folder of its own.
class SimpleIPCTest : public testing::Test {
  protected:
    SimpleIPCTest() {
        SetProgramFolder(FRoot.Folder());
        FWriter.emplace();
    }

    std::string Folder(const std::string& name) const {
        return FRuntime.Folder().Folder() + name + "/";
    }

    std::vector<std::string> ErrorLines() {
        FWriter.reset();
        return ErrorLinesSoFar();
    }

    // The lines the log writer has written by now, while it still runs.
    std::vector<std::string> ErrorLinesSoFar() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(FRoot / "Debug"))
            return lines;
        for (const auto& entry : std::filesystem::directory_iterator(FRoot / "Debug")) {
            if (entry.path().filename().string().starts_with("Errors_")) {
                for (std::string& line : pelk_test::LogLineTexts(entry.path()))
                    lines.push_back(std::move(line));
            }
        }
        return lines;
    }

    const pelk_test::TPrivateRuntimeFolder FRuntime;
    const TTempFolder FRoot;
    std::optional<TLogWriter> FWriter;
};

TEST_F(SimpleIPCTest, InstancesOfOneNameReachEachOtherButNeverThemselves) {
    TssSimpleIPC a("chan");
    TssSimpleIPC b("chan");
    TssSimpleIPC c("chan");
    TReceived atA, atB, atC;
    atA.Listen(a);
    atB.Listen(b);
    atC.Listen(c);

    const std::string bytes("\x01\x00\xFF zero inside", 15);
    a.SendBinMessage(bytes.data(), bytes.size());
    const std::string text = "Crème brûlée, 日本, 🍔";
    b.SendTextMessage(text);
    ASSERT_TRUE(
        PumpUntil([&] { return atA.Count() == 1 && atB.Count() == 1 && atC.Count() == 2; }));

    EXPECT_EQ(atA.Text, std::vector<std::string>{text});
    EXPECT_EQ(atB.Binary, std::vector<std::string>{bytes});
    EXPECT_EQ(atC.Binary, std::vector<std::string>{bytes});
    EXPECT_EQ(atC.Text, std::vector<std::string>{text});
    EXPECT_TRUE(atA.Binary.empty());
    EXPECT_TRUE(atB.Text.empty());
    // The sender of an event is the instance that received.
    EXPECT_EQ(atA.Senders, std::vector<void*>{&a});
    EXPECT_EQ(atC.Senders, (std::vector<void*>{&c, &c}));
    EXPECT_EQ(a.IPCName(), "chan");
    EXPECT_EQ(a.WndObj().pObject, &a);
    EXPECT_EQ(TssSimpleIPC().IPCName(), "ssSimpleIPC_IPCName");
}

TEST_F(SimpleIPCTest, MessagesOnTheWire) {
    TssSimpleIPC sender("chan");
    const TRawSocket raw(Folder("chan") + "raw");

    const std::string bytes("a\0b", 3);
    sender.SendBinMessage(bytes.data(), bytes.size());
    EXPECT_EQ(raw.Receive(), std::string("\x00\x00\x00\x00"
                                         "a\0b",
                                         7));

    // "é€" in UTF-16LE with its terminating zero: cbData 6.
    sender.SendTextMessage("é€");
    EXPECT_EQ(raw.Receive(), std::string("\x01\x00\x00\x00"
                                         "\xE9\x00\xAC\x20\x00\x00",
                                         10));

    sender.SendTextMessage("");
    EXPECT_EQ(raw.Receive(), std::string("\x01\x00\x00\x00\x00\x00", 6));
}

TEST_F(SimpleIPCTest, EventsAreRaisedOnlyWhileAssignedAndTextsEndAtTheirZero) {
    TssSimpleIPC receiver("chan");
    const TRawSocket raw(Folder("chan") + "raw");
    std::vector<std::string> binary;
    receiver.SetOnBinMsgRecieved([&](void*, const void* data, std::size_t count) {
        binary.emplace_back(static_cast<const char*>(data), count);
    });

    // Without a text event a text is read and goes no further.
    raw.SendTo(receiver.SocketPath(), Datagram(1, std::string("h\0i\0\0\0", 6)));
    raw.SendTo(receiver.SocketPath(), Datagram(0, "after"));
    ASSERT_TRUE(PumpUntil([&] { return binary.size() == 1; }));
    EXPECT_EQ(binary, std::vector<std::string>{"after"});

    std::vector<std::string> texts;
    receiver.SetOnTextMsgRecieved([&](void*, const std::string& text) { texts.push_back(text); });
    receiver.SetOnBinMsgRecieved(nullptr);
    raw.SendTo(receiver.SocketPath(), Datagram(0, "unheard"));
    // Any dwData but 0 is a text; what follows its zero is not part of it.
    raw.SendTo(receiver.SocketPath(), Datagram(7, std::string("o\0k\0\0\0x\0", 8)));
    raw.SendTo(receiver.SocketPath(), Datagram(1, std::string("n\0o\0", 4)));
    ASSERT_TRUE(PumpUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts, (std::vector<std::string>{"ok", "no"}));
    EXPECT_EQ(binary.size(), 1u);
}

TEST_F(SimpleIPCTest, ARenamedInstanceMovesToTheFolderOfItsNewName) {
    TssSimpleIPC first("one");
    TssSimpleIPC moving("one");
    TssSimpleIPC second("two");
    TReceived atMoving;
    atMoving.Listen(moving);
    const std::string oldPath = moving.SocketPath();
    EXPECT_TRUE(oldPath.starts_with(Folder("one")));

    moving.SetIPCName("two");
    EXPECT_EQ(moving.IPCName(), "two");
    EXPECT_FALSE(std::filesystem::exists(oldPath));
    EXPECT_TRUE(moving.SocketPath().starts_with(Folder("two")));

    first.SendTextMessage("old name");
    second.SendTextMessage("new name");
    ASSERT_TRUE(PumpUntil([&] { return atMoving.Count() >= 1; }));
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(atMoving.Text, std::vector<std::string>{"new name"});
}

TEST_F(SimpleIPCTest, AReceiverThatNeverReadsHoldsNoSenderAndNoOtherReceiver) {
    TssSimpleIPC sender("chan");
    const TRawSocket stuck(Folder("chan") + "stuck");
    TssSimpleIPC reader("chan");
    std::vector<std::uint32_t> numbers;
    reader.SetOnBinMsgRecieved([&](void*, const void* data, std::size_t count) {
        numbers.push_back(ReadUInt32LE(std::string_view(static_cast<const char*>(data), count), 0));
    });

    constexpr std::uint32_t Sends = 1000;
    std::chrono::steady_clock::duration sending{};
    for (std::uint32_t number = 0; number < Sends; ++number) {
        std::string message;
        AppendUInt32LE(message, number);
        message.resize(1000, 'x');
        const auto before = std::chrono::steady_clock::now();
        sender.SendBinMessage(message.data(), message.size());
        sending += std::chrono::steady_clock::now() - before;
        ASSERT_TRUE(PumpUntil([&] { return numbers.size() == number + 1; })) << number;
    }
    EXPECT_LT(sending, 2s);
    std::vector<std::uint32_t> expected(Sends);
    for (std::uint32_t number = 0; number < Sends; ++number)
        expected[number] = number;
    EXPECT_EQ(numbers, expected);
    // The stuck receiver holds the first ones its queue took, the rest passed it by.
    EXPECT_TRUE(stuck.Receive(0ms));
}

TEST_F(SimpleIPCTest, ASocketFileNobodyListensOnIsRemovedAtTheNextSend) {
    TssSimpleIPC sender("chan");
    const std::string stale = Folder("chan") + "4242-1";
    { const TRawSocket ended(stale); }
    ASSERT_TRUE(std::filesystem::exists(stale));
    const std::string plainFile = FRuntime.Folder().WriteFile("chan/note", "");

    const std::string bytes = "x";
    sender.SendBinMessage(bytes.data(), bytes.size());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(plainFile));
    EXPECT_TRUE(std::filesystem::exists(sender.SocketPath()));
}

TEST_F(SimpleIPCTest, AFolderThatCannotBeUsedFailsTheCreation) {
    const std::string runtime = FRuntime.Folder().Folder();
    std::filesystem::create_directory(runtime + "target");
    std::filesystem::create_directory_symlink(runtime + "target", runtime + "linked");
    FRuntime.Folder().WriteFile("file", "");
    for (const char* name : {"linked", "file", "", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        try {
            TssSimpleIPC ipc{std::string(name)};
            ADD_FAILURE() << "created";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "DataCopyIPC object create failed");
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime + "target"));

    // A runtime folder that is a file: no folder can be made below it.
    setenv("XDG_RUNTIME_DIR", (runtime + "file").c_str(), 1);
    EXPECT_THROW(TssSimpleIPC(), std::runtime_error);
}

TEST_F(SimpleIPCTest, AFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = FRuntime.Folder().MakeFolder("chan");
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(TssSimpleIPC("chan"), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SimpleIPCTest, ARenameToAnUnusableFolderLeavesTheInstanceWithoutASocket) {
    TssSimpleIPC moving("chan");
    TssSimpleIPC peer("chan");
    TReceived atMoving;
    atMoving.Listen(moving);
    const std::string oldPath = moving.SocketPath();
    FRuntime.Folder().WriteFile("file", "");

    try {
        moving.SetIPCName("file");
        ADD_FAILURE() << "moved";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DataCopyIPC object create failed");
    }
    EXPECT_EQ(moving.IPCName(), "file");
    EXPECT_EQ(moving.WndObj().WndHandle, -1);
    EXPECT_EQ(moving.SocketPath(), "");
    EXPECT_FALSE(std::filesystem::exists(oldPath));

    const TRawSocket raw(Folder("chan") + "raw");
    moving.SendTextMessage("from nowhere");
    peer.SendTextMessage("to all");
    EXPECT_EQ(raw.Receive(), Datagram(1, std::string("t\0o\0 \0a\0l\0l\0\0\0", 14)));
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(atMoving.Count(), 0u);
}

TEST_F(SimpleIPCTest, ALoneMalformedDatagramIsLoggedAtOnce) {
    const TManualClock clock(*TryEncodeDateTime({2026, 1, 5, 8, 0, 0, 0}));
    const TScopedClock scopedClock(clock);
    TssSimpleIPC receiver("chan");
    TReceived received;
    received.Listen(receiver);
    const TRawSocket raw(Folder("chan") + "raw");
    raw.SendTo(receiver.SocketPath(), "ab");
    raw.SendTo(receiver.SocketPath(), Datagram(0, "good"));
    ASSERT_TRUE(PumpUntil([&] { return received.Count() == 1 && !ErrorLinesSoFar().empty(); }));
    EXPECT_EQ(ErrorLinesSoFar(),
              std::vector<std::string>{"IPC datagram dropped: shorter than 4 bytes (2)"});
}

// The datagrams a line accounts for: 1 for the first line of a second, N for a summed line.
std::uint64_t DropsCounted(const std::vector<std::string>& lines) {
    static const std::regex summed(
        R"(IPC datagram dropped (\d+) times since the last line, the last: .+)");
    std::uint64_t drops = 0;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, summed))
            drops += std::stoull(match[1]);
        else if (line.starts_with("IPC datagram dropped: "))
            ++drops;
        else
            ADD_FAILURE() << line;
    }
    return drops;
}

TEST_F(SimpleIPCTest, AFloodOfMalformedDatagramsIsSummedInALineASecond) {
    // Made before the receiver, so that a failed test closes the receiver first and a sender
    // blocked on its full queue is released.
    std::jthread sender;
    TssSimpleIPC receiver("chan");
    TReceived received;
    received.Listen(receiver);
    const std::string malformed[] = {"ab", Datagram(0, std::string(MaxIPCDatagramSize - 3, 'x')),
                                     Datagram(1, "odd")};
    constexpr int Malformed = 1000;
    constexpr int GoodEvery = 10;
    const auto start = std::chrono::steady_clock::now();
    // Blocking sends: the receiver's queue holds about ten, so the sender keeps pace with it.
    sender = std::jthread([&, path = receiver.SocketPath()] {
        const TRawSocket raw(Folder("chan") + "raw");
        // A good one last: once all good ones arrived, nothing more is sent.
        for (int i = 0; i < Malformed; ++i) {
            raw.SendTo(path, malformed[i % 3]);
            if (i % GoodEvery == GoodEvery - 1)
                raw.SendTo(path, Datagram(0, std::to_string(i)));
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return received.Count() == Malformed / GoodEvery; }, 60s));
    sender.join();
    for (int i = 0; i < Malformed / GoodEvery; ++i)
        EXPECT_EQ(received.Binary[i], std::to_string(i * GoodEvery + GoodEvery - 1));
    ASSERT_TRUE(PumpUntil([&] { return DropsCounted(ErrorLinesSoFar()) == Malformed; }));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(ErrorLinesSoFar().size(), static_cast<std::size_t>(seconds.count()) + 1);
    EXPECT_EQ(DropsCounted(ErrorLines()), static_cast<std::uint64_t>(Malformed));
}

TEST_F(SimpleIPCTest, ABurstASecondAfterTheLastLineIsLoggedAtOnceAgain) {
    TManualClock clock(*TryEncodeDateTime({2026, 1, 5, 8, 0, 0, 0}));
    const TScopedClock scopedClock(clock);
    std::optional<TssSimpleIPC> receiver(std::in_place, "chan");
    TReceived received;
    received.Listen(*receiver);
    const TRawSocket raw(Folder("chan") + "raw");
    const auto burst = [&](std::size_t good) {
        for (int i = 0; i < 3; ++i)
            raw.SendTo(receiver->SocketPath(), "ab");
        raw.SendTo(receiver->SocketPath(), Datagram(0, "good"));
        ASSERT_TRUE(PumpUntil([&] { return received.Count() == good; }));
    };
    const std::string first = "IPC datagram dropped: shorter than 4 bytes (2)";
    const std::string summed =
        "IPC datagram dropped 2 times since the last line, the last: shorter than 4 bytes (2)";
    burst(1);
    // The two that followed the first line are written when its second is over.
    ASSERT_TRUE(PumpUntil([&] { return ErrorLinesSoFar().size() == 2; }));
    EXPECT_EQ(ErrorLinesSoFar(), (std::vector<std::string>{first, summed}));

    clock.Advance(1s);
    burst(2);
    ASSERT_TRUE(PumpUntil([&] { return ErrorLinesSoFar().size() >= 3; }));
    EXPECT_EQ(ErrorLinesSoFar()[2], first);
    // Whatever is still counted at the destruction is written by it.
    receiver.reset();
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{first, summed, first, summed}));
}

TEST_F(SimpleIPCTest, AMessageAbove64KiBIsNotSent) {
    TssSimpleIPC sender("chan");
    const TRawSocket raw(Folder("chan") + "raw");
    const std::string largest(MaxIPCDatagramSize - 4, 'x');
    sender.SendBinMessage(largest.data(), largest.size());
    EXPECT_EQ(raw.Receive(), Datagram(0, largest));

    const std::string tooLarge(MaxIPCDatagramSize - 3, 'x');
    sender.SendBinMessage(tooLarge.data(), tooLarge.size());
    sender.SendTextMessage(std::string(32'766, 'x'));  // 4 + 65532 + 2 bytes
    EXPECT_EQ(raw.Receive(100ms), std::nullopt);
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"IPC message too long: 65537",
                                                      "IPC message too long: 65538"}));
}

}  // namespace
