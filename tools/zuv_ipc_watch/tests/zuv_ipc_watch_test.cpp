// The watcher run as a program, in the test program's own runtime folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "date_time.h"
#include "simple_ipc.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Single quotes make the shell pass each argument as one word, so "--name ''" reaches the watcher
// as an empty value.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Starts from the watcher's path in the ZUV_IPC_WATCH_PROGRAM macro and appends each argument
// quoted. The result is run through the shell by std::system or popen.
std::string Command(const std::vector<std::string>& arguments) {
    std::string command = ZUV_IPC_WATCH_PROGRAM;
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    return command;
}

int ExitCode(int status) {
    // std::system and pclose return a wait status, not an exit code. A run ended by a signal gives
    // -1, which matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a socket file appears in the channel's folder within the limit.
bool WaitForSocketIn(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    // Nothing reports when the watcher has opened its channel, so the folder is polled every 20
    // ms. A folder that does not exist yet sets error and yields no entries, so the loop keeps
    // waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_socket())
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(ZuvIpcWatchTest, BadOptionsGiveTheUsageLineAndExitCodeTwo) {
    const pelk_test::TTempFolder folder;
    // Each case must fail while parsing: an option with no value, zero, text, a trailing letter, a
    // negative or fractional timeout, an empty name, an unknown option and a bare word.
    const std::vector<std::vector<std::string>> cases = {
        {"--count"},       {"--count", "0"},    {"--count", "x"},
        {"--count", "2x"}, {"--timeout", "-1"}, {"--timeout", "1.5"},
        {"--name", ""},    {"--verbose", "1"},  {"extra"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(Command(arguments));
        // Each run overwrites err, so the check sees only this case's output.
        const std::string command = Command(arguments) + " 2>" + Quoted(folder / "err");
        EXPECT_EQ(ExitCode(std::system(command.c_str())), 2);
        EXPECT_TRUE(pelk_test::ReadFile(folder / "err").starts_with("Usage: zuv_ipc_watch "));
    }
}

TEST(ZuvIpcWatchTest, NoMessageInTimeEndsWithExitCodeOne) {
    // No sender exists. One message is awaited by default and none comes within the second, so the
    // exit code is 1.
    const std::string command = Command({"--timeout", "1"}) + " 2>/dev/null";
    EXPECT_EQ(ExitCode(std::system(command.c_str())), 1);
}

TEST(ZuvIpcWatchTest, PrintsEachMessageUntilTheCount) {
    FILE* output =
        popen(Command({"--name", "lane2", "--count", "3", "--timeout", "10"}).c_str(), "r");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path channel =
        std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "lane2";
    // Sending starts only after the watcher's socket shows up in its channel folder under
    // XDG_RUNTIME_DIR.
    EXPECT_TRUE(WaitForSocketIn(channel, 10s));

    TssSimpleIPC sender(std::string("lane2"));
    std::string record;
    // Builds the 16-byte status record from two little-endian day counts. The expected line shows
    // 36526.0 printed as 2000-01-01 00:00:00.000.
    AppendDoubleLE(record, DateTimeToDays(*TryEncodeDateTime({2019, 4, 8, 13, 45, 10, 7})));
    AppendDoubleLE(record, 36526.0);
    sender.SendBinMessage(record.data(), record.size());
    sender.SendBinMessage("abc", 3);
    sender.SendTextMessage("Grüße");

    std::string lines;
    char buffer[256];
    // Reading runs to end of file, which comes when the count of three makes the watcher exit with
    // code 0.
    while (std::fgets(buffer, sizeof buffer, output) != nullptr)
        lines += buffer;
    EXPECT_EQ(ExitCode(pclose(output)), 0);
    EXPECT_EQ(lines,
              "bin 16 2019-04-08 13:45:10.007 2000-01-01 00:00:00.000\n"
              "bin 3\n"
              "text Grüße\n");
}

TEST(ZuvIpcWatchTest, NothingIsPrintedAfterTheCount) {
    struct TCase {
        std::vector<std::string> Options;
        int Lines;
        int Exit;
    };
    // Each case sends a burst of five messages. Counts 1 and 3 must print exactly that many lines
    // despite the rest of the burst. A count of 6 cannot be met, so the 2 s timeout ends the run
    // with exit 1 after five lines.
    const TCase cases[] = {
        {{"--count", "1"}, 1, 0},
        {{"--count", "3"}, 3, 0},
        {{"--count", "6", "--timeout", "2"}, 5, 1},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = {"--name", "burst"};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        SCOPED_TRACE(Command(arguments));
        FILE* output = popen((Command(arguments) + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(output, nullptr);
        const std::filesystem::path channel =
            std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "burst";
        EXPECT_TRUE(WaitForSocketIn(channel, 10s));
        {
            // The sender exists only for the burst and is destroyed before the output is read.
            TssSimpleIPC sender(std::string("burst"));
            for (int message = 1; message <= 5; ++message)
                sender.SendTextMessage("m" + std::to_string(message));
        }
        int lines = 0;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, output) != nullptr)
            ++lines;
        EXPECT_EQ(ExitCode(pclose(output)), c.Exit);
        EXPECT_EQ(lines, c.Lines);
    }
}

}  // namespace
