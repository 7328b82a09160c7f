#include "printer_device_language.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"
#include "hex_bytes.h"
#include "log_file.h"
#include "paths.h"
#include "temp_folder.h"

namespace {

using pelk_test::HexBytes;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes)
        text += static_cast<char>(b);
    return text;
}

// Every command string, in the order of the command table.
std::vector<std::string> CommandStrings(const TPrinterDeviceLanguage& printer) {
    return {printer.STR_INIT,         printer.STR_BOLD_ON,       printer.STR_BOLD_OFF,
            printer.STR_DOUBLE_ON,    printer.STR_DOUBLE_OFF,    printer.STR_PARTIAL_CUT,
            printer.STR_CENTER_ON,    printer.STR_CENTER_OFF,    printer.STR_EJECT_PAPER,
            printer.STR_LINE_SPACING, printer.STR_SMALLER_FONT,  printer.STR_LARGER_FONT,
            printer.STR_UNDERLINE_ON, printer.STR_UNDERLINE_OFF, printer.STR_NEW_LINE};
}

const std::vector<std::string> EscPosCommands = {
    Bytes({0x1B, 0x40}),       Bytes({0x1B, 0x45, 0x01}), Bytes({0x1B, 0x45, 0x00}),
    Bytes({0x1D, 0x21, 0x11}), Bytes({0x1D, 0x21, 0x00}), Bytes({0x1B, 0x69}),
    Bytes({0x1B, 0x61, 0x01}), Bytes({0x1B, 0x61, 0x00}), Bytes({0x1D, 0x65, 0x05}),
    Bytes({0x1B, 0x33, 0x18}), Bytes({0x1B, 0x21, 0x01}), Bytes({0x1B, 0x21, 0x00}),
    Bytes({0x1B, 0x21, 0x80}), Bytes({0x1B, 0x21, 0x00}), Bytes({0x0D}),
};

// A sender that must not be reached.
TRawJobResult NoSpooler(std::string_view, std::string_view, std::string_view, std::stop_token) {
    ADD_FAILURE() << "the spooler was called";
    return {};
}

TPrinterDeviceLanguage Printer(std::string_view language = "") {
    return TPrinterDeviceLanguage("receipt", language, NoSpooler);
}

TEST(PrinterDeviceLanguage, CommandStringsOfEachLanguage) {
    for (const char* language : {"", "EPSON", "anything"}) {
        const TPrinterDeviceLanguage printer = Printer(language);
        EXPECT_EQ(printer.HWParams.pLanguage, plEpson) << language;
        EXPECT_EQ(CommandStrings(printer), EscPosCommands) << language;
    }

    // A Star printer set up after creation keeps the ESC/POS commands.
    TPrinterDeviceLanguage later = Printer("EPSON");
    later.SetHWParamLang("star");
    EXPECT_EQ(later.HWParams.pLanguage, plStar);
    EXPECT_EQ(CommandStrings(later), EscPosCommands);

    // Created for a Star printer: only the initialisation and the line end are set.
    const TPrinterDeviceLanguage star = Printer("STAR");
    EXPECT_EQ(star.HWParams.pLanguage, plStar);
    std::vector<std::string> expected(EscPosCommands.size());
    expected.front() = Bytes({0x1B, 0x40});
    expected.back() = Bytes({0x0D});
    EXPECT_EQ(CommandStrings(star), expected);
}

TEST(PrinterDeviceLanguage, SettingsAfterCreation) {
    const TPrinterDeviceLanguage printer("Kitchen", "", NoSpooler);
    EXPECT_EQ(printer.HWParams.sPrinterName, "Kitchen");
    EXPECT_FALSE(printer.HWParams.bAppendCRLF);
    EXPECT_EQ(printer.HWParams.nBCDensity, 1);
    EXPECT_EQ(printer.HWParams.nPixelsPaperWidth, 505);
    EXPECT_TRUE(printer.Buffer.empty());
}

TEST(PrinterDeviceLanguage, LineEndAndPaperWidthSettings) {
    const struct {
        const char* Value;
        bool CrLf;
        std::string NewLine;
    } lineEnds[] = {
        {"1", true, "\r\n"}, {"true", false, "\r"}, {"0", false, "\r"},
        {"", false, "\r"},   {" 1", false, "\r"},
    };
    for (const auto& c : lineEnds) {
        TPrinterDeviceLanguage printer = Printer();
        printer.SetHWParamCRLF(c.Value);
        EXPECT_EQ(printer.HWParams.bAppendCRLF, c.CrLf) << c.Value;
        EXPECT_EQ(printer.STR_NEW_LINE, c.NewLine) << c.Value;
    }

    const struct {
        const char* Value;
        int Width;
    } widths[] = {{"x", 505}, {"", 505}, {"576", 576}, {"$240", 576}};
    for (const auto& c : widths) {
        TPrinterDeviceLanguage printer = Printer();
        printer.SetHWParamPWidth(c.Value);
        EXPECT_EQ(printer.HWParams.nPixelsPaperWidth, c.Width) << c.Value;
    }
}

TEST(PrinterDeviceLanguage, NewLinesAreCounted) {
    const struct {
        int Count;
        std::string Bytes;
    } cases[] = {{0, ""}, {-2, ""}, {1, "\r\n"}, {3, "\r\n\r\n\r\n"}};
    for (const auto& c : cases) {
        TPrinterDeviceLanguage printer = Printer();
        printer.SetHWParamCRLF("1");
        printer.AddNewLine(c.Count);
        EXPECT_EQ(printer.Buffer, c.Bytes) << c.Count;
    }
}

TEST(PrinterDeviceLanguage, TextReachesThePrinterCodePageWithoutCommands) {
    const struct {
        const char* Text;
        std::string Bytes;
    } cases[] = {
        {"Menu 1P", "Menu 1P"},
        {"\xC3\xBC", Bytes({0x81})},  // u-umlaut
        {"\xE2\x82\xAC", "?"},        // the euro sign is not in the code page
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9",
         Bytes({'C', 'r', 0x8A, 'm', 'e', ' ', 'b', 'r', 0x96, 'l', 0x82})},
        {"A\x1bp", "A?p"},  // ESC p would open the cash drawer
        {"\x7f", "?"},
        {"a\tb\r\nc", "a?b??c"},
    };
    for (const auto& c : cases) {
        TPrinterDeviceLanguage printer = Printer();
        printer.Add(c.Text);
        EXPECT_EQ(HexBytes(printer.Buffer), HexBytes(c.Bytes)) << c.Text;
        printer.AddBefore(c.Text);
        printer.AddLn(c.Text);
        EXPECT_EQ(HexBytes(printer.Buffer), HexBytes(c.Bytes + c.Bytes + c.Bytes + "\r")) << c.Text;
    }
}

TEST(PrinterDeviceLanguage, CommandOperationsAppendTheirStrings) {
    TPrinterDeviceLanguage printer = Printer();
    printer.SetBoldOn();
    printer.SetBoldOff();
    printer.SetDoubleSizeOn();
    printer.SetDoubleSizeOff();
    printer.PartialCut();
    printer.SetCenterOn();
    printer.SetCenterOff();
    printer.SetSmallerFont();
    printer.SetLargerFont();
    printer.SetUnderlineOn();
    printer.SetUnderlineOff();
    printer.AddFormat(Bytes({0x1B, 0x70, 0x00, 0x19, 0xFA}));
    printer.ClearBuffer();
    const std::vector<std::string>& c = EscPosCommands;
    EXPECT_EQ(HexBytes(printer.Buffer),
              HexBytes(c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7] + c[10] + c[11] + c[12] +
                       c[13] + Bytes({0x1B, 0x70, 0x00, 0x19, 0xFA})));
}

TEST(PrinterDeviceLanguage, FormatCombinations) {
    for (const bool bold : {false, true}) {
        for (const bool doubleSize : {false, true}) {
            for (const TSmallerFont smaller : {sfNone, sfOn, sfOff}) {
                for (const bool underline : {false, true}) {
                    TPrinterDeviceLanguage printer = Printer();
                    printer.AddFormat(bold, doubleSize, smaller, underline);
                    const int mode = (doubleSize ? 0x30 : 0) + (underline ? 0x80 : 0) +
                                     (smaller == sfOn ? 0x01 : 0);
                    const std::string expected = (doubleSize ? Bytes({0x1D, 0x21, 0x11}) : "") +
                                                 Bytes({0x1B, 0x21, mode}) +
                                                 Bytes({0x1B, 0x45, bold ? 1 : 0});
                    EXPECT_EQ(HexBytes(printer.Buffer), HexBytes(expected))
                        << bold << doubleSize << smaller << underline;
                }
            }
        }
    }
}

TEST(PrinterDeviceLanguage, BarCode) {
    TPrinterDeviceLanguage printer = Printer();
    printer.SetHWParamDensity(2);
    printer.DrawGenericBarCode("123");
    EXPECT_EQ(HexBytes(printer.Buffer), "0D 1D 68 C0 1D 77 02 1D 48 02 1D 6B 45 03 31 32 33 00 0D");

    // One length byte: 255 characters still fit, 256 do not.
    printer.Buffer.clear();
    printer.DrawGenericBarCode(std::string(256, '7'));
    EXPECT_EQ(printer.Buffer, "");
    printer.DrawGenericBarCode(std::string(255, '7'));
    EXPECT_EQ(HexBytes(printer.Buffer.substr(11, 4)), "6B 45 FF 37");
    EXPECT_EQ(printer.Buffer.substr(14), std::string(255, '7') + Bytes({0x00, 0x0D}));
}

TEST(PrinterDeviceLanguage, TakeJobWrapsTheBodyAndEmptiesTheBuffer) {
    TPrinterDeviceLanguage printer = Printer();
    printer.Add("AB");
    const TPrinterJob job = printer.TakeJob();
    EXPECT_EQ(job.Body, "AB");
    EXPECT_EQ(HexBytes(job.Bytes), "1B 40 1D 65 05 1B 33 18 1B 21 00 41 42 1B 69 1D 65 05");
    EXPECT_EQ(printer.Buffer, "");
}

class PrinterPicture : public testing::Test {
  protected:
    // A white picture with its first dark columns black, saved as BMP.
    std::string Picture(int width, int height, int darkColumns) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < darkColumns; ++x)
                image.setPixelColor(x, y, Qt::black);
        }
        const std::string path = Folder / "picture.bmp";
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    pelk_test::TTempFolder Folder;
};

TEST_F(PrinterPicture, StripesLieAcrossThePaper) {
    // 48 pixels wide: a multiple of 24, so a third stripe of zero bytes follows.
    const std::string bytes = TPrinterDeviceLanguage::GetImageFromFile(Picture(48, 100, 8), "\r");
    std::string expected;
    for (int stripe = 0; stripe < 3; ++stripe) {
        expected += Bytes({0x1B, 0x2A, 0x21, 0x2E, 0x01});
        expected += std::string(202 * 3, '\0');
        for (int row = 0; row < 100; ++row)
            expected += stripe == 0 ? Bytes({0xFF, 0x00, 0x00}) : std::string(3, '\0');
        expected += "\r";
    }
    EXPECT_EQ(HexBytes(bytes), HexBytes(expected));
}

TEST_F(PrinterPicture, RowEndsAndLongPictures) {
    const struct {
        int Width, Height, Dark;
        std::string Header;
        std::size_t Pad;
        std::string FirstRow;
    } cases[] = {
        // The spare bits of a row's last byte stay clear.
        {12, 1, 12, Bytes({0x1B, 0x2A, 0x21, 0xFD, 0x00}), 252, Bytes({0xFF, 0xF0, 0x00})},
        // Longer than the paper is wide: from the paper's edge, one column per row.
        {8, 600, 8, Bytes({0x1B, 0x2A, 0x21, 0x58, 0x02}), 0, Bytes({0xFF, 0x00, 0x00})},
        {8, 505, 1, Bytes({0x1B, 0x2A, 0x21, 0xF9, 0x01}), 0, Bytes({0x80, 0x00, 0x00})},
    };
    for (const auto& c : cases) {
        const std::string bytes =
            TPrinterDeviceLanguage::GetImageFromFile(Picture(c.Width, c.Height, c.Dark), "|");
        ASSERT_EQ(bytes.size(), 5 + c.Pad * 3 + static_cast<std::size_t>(c.Height) * 3 + 1)
            << c.Height;
        EXPECT_EQ(HexBytes(bytes.substr(0, 5)), HexBytes(c.Header)) << c.Height;
        EXPECT_EQ(bytes.substr(5, c.Pad * 3), std::string(c.Pad * 3, '\0')) << c.Height;
        EXPECT_EQ(HexBytes(bytes.substr(5 + c.Pad * 3, 3)), HexBytes(c.FirstRow)) << c.Height;
        EXPECT_EQ(bytes.back(), '|');
    }
}

TEST_F(PrinterPicture, MissingAndBrokenFiles) {
    TPrinterDeviceLanguage printer = Printer();
    printer.DrawImage(Folder / "missing.bmp", "LOGO");
    EXPECT_EQ(printer.Buffer, "LOGO");

    // A PNG is not read as a picture here: only BMP files are.
    const std::string png = Folder / "picture.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    for (const std::string& file :
         {Folder.WriteFile("broken.bmp", "BM not a bitmap at all"), png}) {
        EXPECT_THROW(printer.DrawImage(file, "LOGO"), std::runtime_error) << file;
    }
    EXPECT_EQ(printer.Buffer, "LOGO");

    printer.DrawImage(Picture(8, 1, 8), "LOGO");
    EXPECT_EQ(HexBytes(printer.Buffer.substr(4)),
              HexBytes(Bytes({0x1B, 0x2A, 0x21, 0xFD, 0x00}) + std::string(252 * 3, '\0') +
                       Bytes({0xFF, 0x00, 0x00, 0x0D, 0x0D})));
}

}  // namespace

namespace {

TEST(PrinterDeviceLanguagePrint, SendsTheJobAndKeepsTheLastBody) {
    pelk_test::TTempFolder folder;
    const std::string previousFolder = ProgramFolder();
    SetProgramFolder(folder.Folder());

    std::vector<std::string> sent;
    TPrinterDeviceLanguage printer(
        "Drive", "",
        [&](std::string_view printerName, std::string_view document, std::string_view job,
            std::stop_token) {
            sent.push_back(std::string(printerName) + "|" + std::string(document) + "|" +
                           std::string(job));
            return TRawJobResult{sent.size() == 1 ? "ERROR no: 1286" : "", 1286, 3, 0};
        });
    printer.AddLn("Order 17");
    EXPECT_EQ(printer.Print("Test Document"), "ERROR no: 1286");
    EXPECT_EQ(printer.HWParams.sLastErrorMsg, "ERROR no: 1286");
    EXPECT_EQ(printer.Buffer, "");
    EXPECT_EQ(pelk_test::ReadFile(folder / "Debug/BUFFER.TXT"), "Order 17\r\r\n");

    printer.Add("B");
    EXPECT_EQ(printer.Print("Second"), "");
    EXPECT_EQ(printer.HWParams.sLastErrorMsg, "");
    EXPECT_EQ(pelk_test::ReadFile(folder / "Debug/BUFFER.TXT"), "B\r\n");

    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "Drive|Test Document|" + printer.STR_INIT + printer.STR_EJECT_PAPER +
                           printer.STR_LINE_SPACING + "\x1b!" + std::string(1, '\0') +
                           "Order 17\r" + printer.STR_PARTIAL_CUT + printer.STR_EJECT_PAPER);
    EXPECT_EQ(sent[1].substr(0, 7), "Drive|S");
    SetProgramFolder(previousFolder);
}

}  // namespace
