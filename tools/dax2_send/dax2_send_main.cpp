// dax2_send: sends one zip archive to the display's zip-package connector and prints its reply.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "dax2_client.h"
#include "hex_text.h"
#include "sim_file.h"
#include "str_to_int.h"
#include "text_utils.h"

namespace {

constexpr const char* Usage =
    R"(usage: dax2_send <host> <port> <file.zip> [identifier] [options]

  identifier        8 bytes sent before the length (PELKSEND); shorter ones are padded
  --length N        announce N bytes instead of the file's size
  --split N,...     cut the frame at these offsets into separate writes
  --delay MS        pause before each write after the first
  --close-after N   send only the first N bytes of the frame, then close the sending side
  --wait MS         how long to wait for the reply (5000)
)";

// Port is kept as a signed 32-bit value so that 0 and values above 65535 are rejected before main
// narrows it to 16 bits.
struct TOptions {
    std::string Host;
    std::int32_t Port = 0;
    std::string File;
    TDax2SendPlan Plan;
};

// Every numeric option and the port pass through here, so none of them can be negative; the option
// name heads the error, as in "--delay takes a number, not "x"".
std::int32_t NumberArgument(const std::string& option, const std::string& text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < 0)
        throw std::invalid_argument(option + " takes a number, not \"" + text + "\"");
    return value;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the following argument as this option's value and moves i past it, so a value is
        // never read as a positional argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        if (option == "--length") {
            options.Plan.Length = static_cast<std::uint32_t>(NumberArgument(option, value()));
        } else if (option == "--split") {
            // A comma list whose pieces are trimmed: "5, 10" gives the cuts 5 and 10.
            for (const std::string& piece : SplitString(value(), ','))
                options.Plan.Splits.push_back(
                    static_cast<std::size_t>(NumberArgument(option, std::string(Trim(piece)))));
        } else if (option == "--delay") {
            options.Plan.Delay = std::chrono::milliseconds(NumberArgument(option, value()));
        } else if (option == "--close-after") {
            options.Plan.CloseAfter = static_cast<std::size_t>(NumberArgument(option, value()));
        } else if (option == "--wait") {
            options.Plan.ReplyWait = std::chrono::milliseconds(NumberArgument(option, value()));
        } else if (option.starts_with("--")) {
            throw std::invalid_argument("unknown option " + option);
        } else {
            positional.push_back(option);
        }
    }
    // Host, port and file, plus the identifier as an optional fourth.
    if (positional.size() < 3 || positional.size() > 4)
        throw std::invalid_argument("give host, port and file");
    options.Host = positional[0];
    options.Port = NumberArgument("port", positional[1]);
    if (options.Port < 1 || options.Port > 65535)
        throw std::invalid_argument("the port lies outside 1-65535");
    options.File = positional[2];
    if (positional.size() == 4)
        options.Plan.Identifier = positional[3];
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // --help counts only as the sole argument; next to others it is an unknown option.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << Usage;
        return 0;
    }
    TOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "dax2_send: " << e.what() << "\n" << Usage;
        // Exit code 2 marks a usage error, told apart from the code 1 of a failed send.
        return 2;
    }
    try {
        const TDax2SendResult result =
            SendDax2Frame(options.Host, static_cast<std::uint16_t>(options.Port),
                          ReadBytes(options.File), options.Plan);
        if (result.Reply.empty())
            std::cout << "no reply" << (result.Closed ? " (closed by the display)" : "") << "\n";
        else
            std::cout << "reply: " << HexBytes(result.Reply) << "\n";
        // Exit 0 only when reply bytes came; no reply, whether closed or timed out, gives 1, as
        // any thrown error does.
        return result.Reply.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "dax2_send: " << e.what() << "\n";
        return 1;
    }
}
