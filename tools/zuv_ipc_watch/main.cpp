// Prints one line per message of a channel, by default the lane display's heartbeat:
//   zuv_ipc_watch [--name <IPC name>] [--count N] [--timeout S]
// "bin " + the byte count (for a 16-byte status record also its first start and last input
// times), or "text " + the text. --count ends it with exit code 0 after N messages; --timeout
// ends it after S seconds, with exit code 1 when the messages awaited (N, else one) did not
// come. Bad options: the usage line and exit code 2.
#include <QCoreApplication>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "byte_order.h"
#include "date_time.h"
#include "log_file.h"
#include "simple_ipc.h"

namespace {

constexpr const char* Usage =
    "Usage: zuv_ipc_watch [--name <IPC name>] [--count N] [--timeout S]  (run it as the "
    "display's user, in its session, to see the display's heartbeat every 5 s)\n";
constexpr std::size_t StatusRecordSize = 16;
// The longest wait a timer can count, in seconds.
constexpr int MaxTimeoutSeconds = 2'000'000;

struct TWatchOptions {
    std::string Name = "VORQ_ZUV_IPC";
    std::optional<int> Count;
    std::optional<int> TimeoutSeconds;
};

std::optional<int> PositiveNumber(std::string_view text, int largest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > largest)
        return std::nullopt;
    return value;
}

std::optional<TWatchOptions> ParseOptions(int argc, char** argv) {
    TWatchOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        if (index + 1 >= argc)
            return std::nullopt;
        const std::string_view value = argv[++index];
        if (option == "--name" && !value.empty()) {
            options.Name = value;
        } else if (option == "--count") {
            if (!(options.Count = PositiveNumber(value, std::numeric_limits<int>::max())))
                return std::nullopt;
        } else if (option == "--timeout") {
            if (!(options.TimeoutSeconds = PositiveNumber(value, MaxTimeoutSeconds)))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// "yyyy-mm-dd hh:nn:ss.zzz", or "invalid" for days that name no moment.
std::string DaysText(double days) {
    const std::optional<TDateTime> moment = DaysToDateTime(days);
    if (!moment)
        return "invalid";
    const TDateTimeParts t = DecodeDateTime(*moment);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second, t.Millisecond);
    return text;
}

std::string BinaryLine(std::string_view bytes) {
    std::string line = "bin " + std::to_string(bytes.size());
    if (bytes.size() == StatusRecordSize)
        line += " " + DaysText(ReadDoubleLE(bytes, 0)) + " " + DaysText(ReadDoubleLE(bytes, 8));
    return line;
}

int Watch(QCoreApplication& application, const TWatchOptions& options) {
    int received = 0;
    const auto print = [&](const std::string& line) {
        // The channel delivers the rest of its turn after the exit was asked for.
        if (options.Count && received >= *options.Count)
            return;
        std::cout << line << std::endl;
        if (++received == options.Count)
            application.exit(0);
    };
    TssSimpleIPC channel(options.Name);
    channel.SetOnBinMsgRecieved([&](void*, const void* data, std::size_t count) {
        print(BinaryLine(std::string_view(static_cast<const char*>(data), count)));
    });
    channel.SetOnTextMsgRecieved([&](void*, const std::string& text) { print("text " + text); });
    if (options.TimeoutSeconds) {
        QTimer::singleShot(std::chrono::seconds(*options.TimeoutSeconds), &application, [&] {
            std::cerr << "zuv_ipc_watch: " << received << " message(s) within "
                      << *options.TimeoutSeconds << " s\n";
            application.exit(received >= options.Count.value_or(1) ? 0 : 1);
        });
    }
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::optional<TWatchOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::cerr << Usage;
        return 2;
    }
    const TLogWriter log;
    try {
        return Watch(application, *options);
    } catch (const std::exception& error) {
        std::cerr << "zuv_ipc_watch: the channel \"" << options->Name
                  << "\" cannot be opened: " << error.what() << '\n';
        return 1;
    }
}
