/*
 * ReadableTicketText is checked twice: against a job that the printer driver builds, and against
 * hand-made byte strings. The hand-made strings cover line ends, stray control bytes, commands
 * that carry data, and jobs that end partway through a command.
 */
#include "ticket_text.h"

#include <gtest/gtest.h>

#include <string>

#include "printer_device_language.h"

namespace {

// Building bytes from ints lets zero bytes and small counts be written plainly, where a "\x.."
// escape in a literal would swallow any hex-digit letters that follow it.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// The expected text includes the commands the driver puts around the added lines. The é comes back
// as UTF-8 after the reader decodes the job as CP437.
TEST(TicketText, AJobOfTheDriverReadsAsItsTextWithTheCommandsInBrackets) {
    TPrinterDeviceLanguage printer("lane", "EPSON");
    printer.SetBoldOn();
    printer.SetCenterOn();
    printer.SetDoubleSizeOn();
    printer.AddLn("-1234-");
    printer.SetCenterOff();
    printer.SetBoldOff();
    printer.AddLn("  2 Caf\xC3\xA9");
    printer.AddLn("  1  > No onion");
    printer.AddLn("Total : 12.50 Eur");
    printer.SetDoubleSizeOff();
    EXPECT_EQ(ReadableTicketText(printer.TakeJob().Bytes),
              "«ESC @»«GS e 5»«ESC 3 24»«ESC ! 0»«ESC E 1»«ESC a 1»«GS ! 17»-1234-\n"
              "«ESC a 0»«ESC E 0»  2 Caf\xC3\xA9\n"
              "  1  > No onion\n"
              "Total : 12.50 Eur\n"
              "«GS ! 0»«ESC i»«GS e 5»");
}

TEST(TicketText, LineEndsOtherBytesAndCommandData) {
    const struct {
        const char* Name;
        std::string Job;
        std::string Text;
    } cases[] = {
        {"line ends", "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"empty lines", "\r\r\n\n", "\n\n\n"},
        {"other control bytes",
         "a\x1c\x7f"
         "b",
         "a«0x1C»«0x7F»b"},
        {"unknown command", "\x1bZx\x1d\x01y", "«ESC Z»x«GS 0x01»y"},
        {"picture data left out", Bytes({0x1B, 0x2A, 0x21, 2, 0, 1, 2, 3, 4, 5, 6}) + "\r",
         "«ESC * 33 2 0 …»\n"},
        {"bar code with its length", Bytes({0x1D, 0x6B, 0x45, 3}) + "A1B" + Bytes({0}) + "\r",
         "«GS k 69 3 A1B»«0x00»\n"},
        {"command cut short at the end", "x\x1b", "x«ESC»"},
        {"argument missing at the end",
         "\x1b"
         "E",
         "«ESC E»"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableTicketText(c.Job), c.Text) << c.Name;
}

}  // namespace
