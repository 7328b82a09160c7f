// pos_sim: a small command-line register that sends NewPOS 6, generic or MICROS messages, the commands
// of the command channel and files to the display, or drives it with all of them for a long run.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "code_page.h"
#include "external_command.h"
#include "file_transfer.h"
#include "newpos3_command.h"
#include "generic_message.h"
#include "hex_text.h"
#include "micros_message.h"
#include "newpos6_message.h"
#include "paths.h"
#include "sim_connection.h"
#include "sim_file.h"
#include "sim_order.h"
#include "soak_command.h"
#include "str_to_int.h"
#include "text_utils.h"

namespace {

// Printed on --help together with Newpos3Usage and SoakUsage, and after every argument error.
constexpr const char* Usage =
    R"(usage: pos_sim --help
       pos_sim --port PORT [--host HOST] (--order FILE [--state N]
                                          [--extended | --generic | --micros | --micros-block]
                                          [--recalled] [--cancel] [--document-order]
                                          [--second-connection] [--half] |
                                          --raw FILE [--frame] |
                                          --command add-hidden | --command load --link URL)
               [--codepage ENCODING] [--split N[,N...]] [--delay MS] [--wait MS]
               [--bad-checksum] [--twice] [--close] [--print]
       pos_sim --port PORT [--host HOST] --file FILE [--name NAME] [--alias ALIAS] [--size SIZE]
               [--codepage ENCODING] [--split N[,N...]] [--delay MS] [--cut N] [--wait MS]
               [--print]

  --order FILE     an order description (JSON) sent as a standard NewPOS 6 frame, its XML in
                   the code page of --codepage (windows-1252)
  --state N        send the order in this order state instead of the file's
  --extended       send the order as an extended message (UTF-8, no frame) and disconnect
  --generic        send the order as a generic register's message (no frame, in the code page
                   of --codepage); the display answers it nothing and keeps the connection
  --micros         send the order as a MICROS register's XML line (in the code page of
                   --codepage); the display answers it nothing and keeps the connection
  --micros-block   send the order as a MICROS register's data block line instead
  --recalled       mark the data block's order as recalled (the display drops it)
  --cancel         send the register's cancel of the order instead of its items
  --document-order write the MICROS items in the description's order (the display then reads
                   them the other way round)
  --second-connection  hold a first connection open with half of the line while the line goes
                   out on a second one
  --half           after the line, send half of it again without its end, then close
  --raw FILE       send the file's bytes as they are; --frame puts a NewPOS 6 header before
  --command NAME   send a command of the command channel, in the code page of --codepage:
                   add-hidden (ADD_HIDDEN_ITEM) or load (LoadObjectFromExternalSource with
                   the --link URL); the display answers nothing
  --split N,...    cut the bytes at these offsets into separate writes
  --delay MS       pause before each write after the first
  --wait MS        how long to wait for an answer after each write (1000)
  --bad-checksum   send a wrong checksum byte
  --twice          send the frame (or message) twice in one write
  --close          end the sending side after the last write (always with --extended)
  --print          write the bytes to standard output instead of sending them
  --file FILE      push the file to the display's file receiver: a 500-byte header
                   "alias|name|size " padded with blanks, the file's bytes, then the close;
                   --split cuts header and file (one stream) into writes; --wait is how long to
                   wait after the header for the display's close (it closes there when it has
                   the file already or refuses the header); its close after the end is waited
                   for up to 10 s
  --name NAME      the announced file name instead of the file's own, in the code page of
                   --codepage
  --alias ALIAS    the header's alias (pos_sim)
  --size SIZE      the announced size instead of the file's own, as any text
  --cut N          end the connection after N bytes of the file
)";

// One field per command-line option, holding its default until ParseOptions overwrites it; a later
// repeat of an option replaces the earlier value, except --split, whose offsets add up.
struct TOptions {
    std::string Host = "127.0.0.1";
    // -1 marks a port that was not given; ParseOptions rejects it unless --print is set.
    std::int32_t Port = -1;
    std::string OrderFile;
    std::optional<std::int32_t> State;
    std::string RawFile;
    std::string File;
    std::optional<std::string> Name;
    std::string Alias = "pos_sim";
    // Passed into the file header as the given text, so it need not be a number.
    std::optional<std::string> Size;
    // Bytes of file content after which the connection ends; empty means send the whole file.
    std::optional<std::size_t> Cut;
    std::string Command;
    std::optional<std::string> Link;
    bool Extended = false;
    bool Generic = false;
    bool Micros = false;
    bool MicrosBlock = false;
    bool Recalled = false;
    bool Cancel = false;
    bool DocumentOrder = false;
    bool SecondConnection = false;
    bool Half = false;
    bool Frame = false;
    std::string CodePage = "windows-1252";
    // Offsets into the final byte string, after --twice and --half have been applied.
    std::vector<std::size_t> Splits;
    std::int32_t DelayMs = 0;
    std::int32_t WaitMs = 1000;
    bool BadChecksum = false;
    bool Twice = false;
    bool Close = false;
    bool Print = false;
};

// Accepts only what TryStrToInt parses and is not negative, so "-1" and "12x" both throw with the
// option's name in the message.
std::int32_t NumberArgument(const std::string& option, const std::string& text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < 0)
        throw std::invalid_argument(option + " takes a number, not \"" + text + "\"");
    return value;
}

// Reads the arguments left to right, then checks the combinations: exactly one source, at most one
// message format, MICROS-only flags only with a MICROS format, --link exactly with --command load,
// and a port in 1..65535 unless printing.
TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Consumes the next argument by advancing i, so a value such as "--host" is never read
        // again as an option; throws when the option is the last argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value");
            return argv[++i];
        };
        if (option == "--host") {
            options.Host = value();
        } else if (option == "--port") {
            options.Port = NumberArgument(option, value());
        } else if (option == "--order") {
            options.OrderFile = value();
        } else if (option == "--state") {
            options.State = NumberArgument(option, value());
        } else if (option == "--raw") {
            options.RawFile = value();
        } else if (option == "--file") {
            options.File = value();
        } else if (option == "--name") {
            options.Name = value();
        } else if (option == "--alias") {
            options.Alias = value();
        } else if (option == "--size") {
            options.Size = value();
        } else if (option == "--cut") {
            options.Cut = static_cast<std::size_t>(NumberArgument(option, value()));
        } else if (option == "--command") {
            options.Command = value();
        } else if (option == "--link") {
            options.Link = value();
        } else if (option == "--extended") {
            options.Extended = true;
        } else if (option == "--generic") {
            options.Generic = true;
        } else if (option == "--micros") {
            options.Micros = true;
        } else if (option == "--micros-block") {
            options.MicrosBlock = true;
        } else if (option == "--recalled") {
            options.Recalled = true;
        } else if (option == "--cancel") {
            options.Cancel = true;
        } else if (option == "--document-order") {
            options.DocumentOrder = true;
        } else if (option == "--second-connection") {
            options.SecondConnection = true;
        } else if (option == "--half") {
            options.Half = true;
        } else if (option == "--frame") {
            options.Frame = true;
        } else if (option == "--codepage") {
            options.CodePage = value();
        } else if (option == "--split") {
            // Each comma-separated piece is trimmed before parsing, so "--split 10, 20" gives the
            // offsets 10 and 20.
            for (const std::string& piece : SplitString(value(), ','))
                options.Splits.push_back(
                    static_cast<std::size_t>(NumberArgument(option, std::string(Trim(piece)))));
        } else if (option == "--delay") {
            options.DelayMs = NumberArgument(option, value());
        } else if (option == "--wait") {
            options.WaitMs = NumberArgument(option, value());
        } else if (option == "--bad-checksum") {
            options.BadChecksum = true;
        } else if (option == "--twice") {
            options.Twice = true;
        } else if (option == "--close") {
            options.Close = true;
        } else if (option == "--print") {
            options.Print = true;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    // Each non-empty source counts as 1; "--order a.json --raw b.bin" gives 2 and is rejected, as
    // is giving none.
    const int messages = !options.OrderFile.empty() + !options.RawFile.empty() +
                         !options.File.empty() + !options.Command.empty();
    if (messages != 1)
        throw std::invalid_argument("give one of --order, --raw, --file and --command");
    // With none of these four, an order goes out as a standard NewPOS 6 frame.
    if (options.Extended + options.Generic + options.Micros + options.MicrosBlock > 1)
        throw std::invalid_argument(
            "give one of --extended, --generic, --micros and --micros-block");
    const bool micros = options.Micros || options.MicrosBlock;
    if (!micros && (options.Recalled || options.Cancel || options.DocumentOrder ||
                    options.SecondConnection || options.Half))
        throw std::invalid_argument(
            "--recalled, --cancel, --document-order, --second-connection and --half go with "
            "--micros or --micros-block");
    if (!options.Command.empty() && options.Command != "add-hidden" && options.Command != "load")
        throw std::invalid_argument("--command takes add-hidden or load");
    // Rejects both "--command load" without --link and --link with add-hidden or without any
    // command.
    if ((options.Command == "load") != options.Link.has_value())
        throw std::invalid_argument("--link goes with --command load, and only there");
    // --print sends nothing, so it needs no port.
    if (!options.Print && (options.Port < 1 || options.Port > 65535))
        throw std::invalid_argument("give --port with a port number");
    return options;
}

// The bytes of one message as the options ask for them.
std::string MessageBytes(const TOptions& options) {
    // Only the checksum is set from the options; signature, version and length digits keep their
    // defaults.
    TNewpos6FrameOptions frame;
    frame.CorruptChecksum = options.BadChecksum;
    // The sources are tried in the order command, raw file, order file; ParseOptions has already
    // made sure exactly one is set.
    if (!options.Command.empty()) {
        // Link is set only with the load command, so its presence picks the command.
        const std::string command =
            options.Link ? BuildLoadObjectCommand(*options.Link) : BuildAddHiddenItemCommand();
        return ConvertFromUtf8(command, options.CodePage);
    }
    if (!options.RawFile.empty()) {
        const std::string raw = ReadBytes(options.RawFile);
        // Raw bytes are never converted; with --frame the header's length and checksum cover the
        // bytes as read.
        return options.Frame ? FrameNewpos6(raw, frame) : raw;
    }
    TSimOrder order = LoadSimOrder(options.OrderFile);
    // --state replaces the state from the description before any builder sees it.
    if (options.State)
        order.State = *options.State;
    // The extended message stays UTF-8 and gets no frame, whatever --codepage says.
    if (options.Extended)
        return BuildNewpos6Extended(order);
    if (options.Generic)
        return ConvertFromUtf8(BuildGenericMessage(order), options.CodePage);
    if (options.Micros || options.MicrosBlock) {
        // The flag can only turn recalled on; a description that already says recalled stays
        // recalled.
        order.Recalled = order.Recalled || options.Recalled;
        const TMicrosMessageOptions micros{options.Cancel, options.DocumentOrder};
        return ConvertFromUtf8(options.Micros ? BuildMicrosMessage(order, micros)
                                              : BuildMicrosDataBlock(order, micros),
                               options.CodePage);
    }
    // Converted before framing, so the frame's length and checksum cover the code-page bytes, not
    // the UTF-8 text.
    return FrameNewpos6(ConvertFromUtf8(BuildNewpos6Standard(order), options.CodePage), frame);
}

// The file name defaults to the path's file name and is converted to --codepage; the alias is used
// unconverted; the announced size defaults to the content's byte count in decimal. --wait bounds
// the wait after the header, while the wait for the final close is fixed at 10 seconds.
TFileTransferPlan FilePlan(const TOptions& options) {
    TFileTransferPlan plan;
    plan.Content = ReadBytes(options.File);
    plan.Header = BuildFileHeader(
        options.Alias,
        ConvertFromUtf8(options.Name.value_or(ExtractFileName(options.File)), options.CodePage),
        options.Size.value_or(std::to_string(plan.Content.size())));
    plan.Splits = options.Splits;
    plan.Delay = std::chrono::milliseconds(options.DelayMs);
    plan.Cut = options.Cut;
    plan.HeaderWait = std::chrono::milliseconds(options.WaitMs);
    plan.CloseWait = std::chrono::seconds(10);
    return plan;
}

// A close right after the header ends the report there, without the file's byte count.
void ReportFile(const TFileTransferResult& result, const TFileTransferPlan& plan) {
    std::cout << "header: " << plan.Header.size() << " bytes\n";
    if (result.ClosedEarly) {
        std::cout << "closed by the display right after the header: it has the file already or "
                     "refused the header\n";
        return;
    }
    std::cout << "file: " << result.ContentSent << " bytes\n";
    if (result.Closed)
        std::cout << "closed by the display\n";
    else
        std::cout << "no close within " << plan.CloseWait.count() << " ms\n";
}

// Writes are numbered from 1; a write shows its answer bytes in hexadecimal, a close, or else that
// nothing came within the answer wait.
void Report(const std::vector<TSimStep>& steps, const TSimPlan& plan) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TSimStep& step = steps[i];
        std::cout << "write " << i + 1 << ": " << step.Sent << " bytes\n";
        if (!step.Answer.Bytes.empty())
            std::cout << "  answer: " << HexBytes(step.Answer.Bytes) << "\n";
        if (step.Answer.Closed)
            std::cout << "  closed by the display\n";
        else if (step.Answer.Bytes.empty())
            std::cout << "  no answer within " << plan.AnswerWait.count() << " ms\n";
    }
    // RunSimSession stops after a write whose answer is a close, so fewer steps than planned
    // writes means the remaining writes were never sent.
    if (steps.size() < plan.Writes.size())
        std::cout << "the display closed before write " << steps.size() + 1 << "\n";
    // A close counts as an answer just like received bytes.
    const bool answered = std::any_of(steps.begin(), steps.end(), [](const TSimStep& step) {
        return step.Answer.Closed || !step.Answer.Bytes.empty();
    });
    if (!answered)
        std::cout << "the display answered nothing\n";
}

}  // namespace

// Exits with 0 on success, 2 on an argument error (with the usage) and 1 when building, reading or
// sending fails.
int main(int argc, char** argv) {
    // --help works only as the sole argument; anywhere else it is an unknown option.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << Usage << Newpos3Usage << SoakUsage;
        return 0;
    }
    // The soak and NewPOS 3 commands take the whole command line and are checked before the
    // ordinary options are parsed.
    if (IsSoakCommand(argc, argv))
        return RunSoakCommand(argc, argv);
    if (IsNewpos3Command(argc, argv))
        return RunNewpos3Command(argc, argv);
    TOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "pos_sim: " << e.what() << "\n" << Usage;
        return 2;
    }
    try {
        if (!options.File.empty()) {
            const TFileTransferPlan plan = FilePlan(options);
            if (options.Print) {
                // Prints the header and then the content cut to --cut bytes; a cut beyond the
                // content's length prints it all.
                std::cout << plan.Header
                          << plan.Content.substr(0, options.Cut.value_or(plan.Content.size()));
                return 0;
            }
            ReportFile(
                SendFileTransfer(options.Host, static_cast<std::uint16_t>(options.Port), plan),
                plan);
            return 0;
        }
        std::string bytes = MessageBytes(options);
        // Half of the line, without its end.
        const std::string half = bytes.substr(0, bytes.size() / 2);
        // --twice doubles first and --half appends after it; a 10-byte message with both gives 10
        // + 10 + 5 = 25 bytes.
        if (options.Twice)
            bytes += bytes;
        if (options.Half)
            bytes += half;
        if (options.Print) {
            std::cout << bytes;
            return 0;
        }
        TSimPlan plan;
        // The offsets cut the combined bytes, so a split can fall inside the second copy or the
        // trailing half.
        plan.Writes = SplitAt(bytes, options.Splits);
        plan.Delay = std::chrono::milliseconds(options.DelayMs);
        plan.AnswerWait = std::chrono::milliseconds(options.WaitMs);
        // With --half the sending side always ends after the last write, and with --extended as
        // well, --close or not.
        plan.ShutdownAfterLast = options.Extended || options.Close || options.Half;
        // Declared outside the if so the first connection stays open until main returns, for the
        // whole second session.
        std::optional<TSimConnection> holding;
        if (options.SecondConnection) {
            holding.emplace(options.Host, static_cast<std::uint16_t>(options.Port));
            // Sends half of the single message and reads nothing on this connection.
            holding->Send(half);
            std::cout << "first connection: " << half.size() << " bytes, held open\n";
        }
        // The second connection gets the full bytes, including any doubling or trailing half.
        const std::vector<TSimStep> steps =
            RunSimSession(options.Host, static_cast<std::uint16_t>(options.Port), plan);
        Report(steps, plan);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pos_sim: " << e.what() << "\n";
        return 1;
    }
}
