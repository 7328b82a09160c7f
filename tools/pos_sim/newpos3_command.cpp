/*
 * Runs pos_sim's NewPOS 3 mode. It parses the command line into TNewpos3Options. It then takes a
 * whole datagram from a file, or builds one around a payload read from a raw file or made from an
 * order description. It sends the datagram through ExchangeNewpos3 and prints the response's
 * payload. A bad command line prints the usage and gives 2, no response in time gives 3, and any
 * later failure gives 1.
 */
#include "newpos3_command.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "code_page.h"
#include "command_line.h"
#include "newpos3_exchange.h"
#include "newpos3_message.h"
#include "sim_file.h"
#include "sim_order.h"
#include "str_to_int.h"

// Values in parentheses are the defaults; this text is printed after every command-line error.
const char* const Newpos3Usage =
    R"(
usage: pos_sim --np3 --resource NAME --command N (--raw FILE | --datagram FILE |
                                                   --order FILE [--event N] [--codepage ENC])
               [--parameters N] [--group ADDRESS] [--port PORT] [--wait MS]

  --np3            send one NewPOS 3 request to the multicast group and print its response
  --resource NAME  the resource the request is addressed to (up to 8 characters)
  --command N      its command number (0-65535)
  --parameters N   its parameters field (0)
  --raw FILE       the file's bytes as the request's payload
  --datagram FILE  send the file's bytes as the whole datagram
  --order FILE     the order description (JSON) as the register's XML order message
  --event N        the message's event code instead of the file's (1 when it names none)
  --codepage ENC   the message's texts in this code page instead of UTF-8
  --group ADDRESS  the multicast group (231.0.0.233)
  --port PORT      the group's port (6666)
  --wait MS        how long to wait for the response (1000)
)";

namespace {

// The two flags record whether --resource and --command were given, since an empty resource or a
// command of 0 are also their default values.
struct TNewpos3Options {
    TNewpos3Request Request;
    bool HasResource = false;
    bool HasCommand = false;
    std::string RawFile;
    std::string DatagramFile;
    std::string OrderFile;
    std::optional<std::int32_t> Event;
    std::string CodePage;
    std::string Group = Newpos3DefaultGroup;
    std::uint16_t Port = Newpos3DefaultPort;
    std::int32_t WaitMs = 1000;
};

// The text must parse as a whole number within [low, high]; otherwise the message names the option
// and the range, e.g. --port 0 gives "--port takes a number from 1 to 65535, not "0"".
std::int32_t Number(const std::string& option, const std::string& text, std::int32_t low,
                    std::int32_t high) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw std::invalid_argument(option + " takes a number from " + std::to_string(low) +
                                    " to " + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

TNewpos3Options ParseNewpos3Options(int argc, char** argv) {
    TNewpos3Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Advances i past the value it returns, so the loop does not treat the value as an option;
        // on the last argument it throws instead of reading past argv.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        if (option == "--np3") {
            // The mode's own switch is accepted and ignored here; it only selected this mode.
            continue;
        } else if (option == "--resource") {
            options.Request.Resource = value();
            options.HasResource = true;
        } else if (option == "--command") {
            // The range check comes before the cast, so the narrowing to 16 bits loses nothing.
            options.Request.Command = static_cast<std::uint16_t>(Number(option, value(), 0, 65535));
            options.HasCommand = true;
        } else if (option == "--parameters") {
            options.Request.Parameters = Number(option, value(), INT32_MIN, INT32_MAX);
        } else if (option == "--raw") {
            options.RawFile = value();
        } else if (option == "--datagram") {
            options.DatagramFile = value();
        } else if (option == "--order") {
            options.OrderFile = value();
        } else if (option == "--event") {
            options.Event = Number(option, value(), INT32_MIN, INT32_MAX);
        } else if (option == "--codepage") {
            options.CodePage = value();
        } else if (option == "--group") {
            options.Group = value();
        } else if (option == "--port") {
            options.Port = static_cast<std::uint16_t>(Number(option, value(), 1, 65535));
        } else if (option == "--wait") {
            options.WaitMs = Number(option, value(), 0, INT32_MAX);
        } else {
            // Any option not listed above fails, including those of pos_sim's other modes.
            throw std::invalid_argument("unknown option for --np3: " + option);
        }
    }
    // The flags add up as integers: giving both --raw and --order makes 2, and giving none makes
    // 0; both fail.
    const int sources =
        !options.RawFile.empty() + !options.DatagramFile.empty() + !options.OrderFile.empty();
    if (sources != 1)
        throw std::invalid_argument("give one of --raw, --datagram and --order");
    // Only --datagram may go without --resource and --command, because its file is already the
    // whole datagram.
    if (options.DatagramFile.empty() && !(options.HasResource && options.HasCommand))
        throw std::invalid_argument("--raw and --order need --resource and --command");
    if (options.OrderFile.empty() && (options.Event || !options.CodePage.empty()))
        throw std::invalid_argument("--event and --codepage go with --order");
    return options;
}

std::string OrderPayload(const TNewpos3Options& options) {
    // --event replaces the file's event before the message is built.
    TSimOrder order = LoadSimOrder(options.OrderFile);
    if (options.Event)
        order.Event = *options.Event;
    const std::string message = BuildNewpos3Message(order);
    // The code-page conversion applies to the complete message, so an unknown code page or an
    // unconvertible text fails here and the run gives 1.
    return options.CodePage.empty() ? message : ConvertFromUtf8(message, options.CodePage);
}

}  // namespace

bool IsNewpos3Command(int argc, char** argv) {
    return HasOption(argc, argv, "--np3");
}

int RunNewpos3Command(int argc, char** argv) {
    // Declared outside the first try so that the sending step can use the parsed options.
    TNewpos3Options options;
    try {
        options = ParseNewpos3Options(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "pos_sim: " << e.what() << "\n" << Newpos3Usage;
        return 2;
    }
    try {
        std::string datagram;
        // A datagram file skips BuildNewpos3Datagram, so any --resource, --command or --parameters
        // given with it have no effect.
        if (!options.DatagramFile.empty()) {
            datagram = ReadBytes(options.DatagramFile);
        } else {
            options.Request.Payload =
                options.RawFile.empty() ? OrderPayload(options) : ReadBytes(options.RawFile);
            datagram = BuildNewpos3Datagram(options.Request);
        }
        // A wait of 0 sends the datagram and then reports no response at once, because
        // ExchangeNewpos3 checks the time left before polling.
        const std::chrono::milliseconds wait(options.WaitMs);
        const auto response = ExchangeNewpos3(options.Group, options.Port, datagram, wait);
        if (!response) {
            std::cout << "no response within " << wait.count() << " ms\n";
            return 3;
        }
        std::cout << "response: " << *response << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pos_sim: " << e.what() << "\n";
        return 1;
    }
}
