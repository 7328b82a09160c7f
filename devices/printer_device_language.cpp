/*
 * Builds a receipt printer job as raw bytes: text, formatting commands, barcodes and bit-image
 * pictures are appended to Buffer, using command strings chosen by SetHWParamLang and the line end
 * chosen by SetHWParamCRLF. TakeJob moves the buffer out and wraps it in the initialising,
 * spacing, cut and eject commands. Print dumps the body to BUFFER.TXT and passes the bytes with
 * the printer name to the sender, which defaults to a raw CUPS job. Text goes through PrinterText,
 * so Add never passes control characters to the printer.
 */
#include "printer_device_language.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "atomic_file.h"
#include "clock.h"
#include "code_page.h"
#include "cups_raw_job.h"
#include "log_file.h"
#include "paths.h"
#include "str_to_int.h"
#include "text_case.h"

namespace {

// The printer's code page.
constexpr std::string_view PrinterEncoding = "CP437";

// Bit-image pictures lie across a paper of this many printer pixels.
constexpr int PicturePaperPixels = 505;
constexpr int StripeBytes = 3;  // 24 pixels per stripe
constexpr int StripePixels = StripeBytes * 8;

// Only ASCII control bytes and DEL become '?', so a line break inside text prints as '?' and must
// come from AddLn or AddNewLine; the bytes of multibyte UTF-8 characters reach the conversion
// untouched.
std::string PrinterText(std::string_view text) {
    std::string plain(text);
    std::replace_if(
        plain.begin(), plain.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }, '?');
    return ConvertFromUtf8(plain, PrinterEncoding);
}

std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

char Byte(int value) {
    return static_cast<char>(static_cast<unsigned char>(value));
}

// The picture at one bit per pixel, a set bit for a dark pixel.
QImage MonoPicture(const std::string& path) {
    QImageReader reader(QString::fromStdString(path), "bmp");
    QImage picture = reader.read();
    if (picture.isNull()) {
        throw std::runtime_error("cannot read the picture " + path + ": " +
                                 reader.errorString().toStdString());
    }
    QImage mono = picture.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
    // The dark colour may sit at either palette index; inverting when index 1 is the lighter one
    // leaves set bits where the picture is dark.
    if (qGray(mono.color(1)) > qGray(mono.color(0)))
        mono.invertPixels();
    return mono;
}

// The picture's row as bytes, the unused bits of the last byte cleared.
std::string RowBytes(const QImage& mono, int row) {
    // Format_Mono puts the first pixel in the top bit: for width 50, used is 7 bytes, spare is 6,
    // and the mask keeps the top two bits of the last byte, the only ones that hold pixels.
    const int used = (mono.width() + 7) / 8;
    std::string bytes(reinterpret_cast<const char*>(mono.constScanLine(row)), used);
    if (const int spare = used * 8 - mono.width(); spare > 0)
        bytes.back() = Byte(static_cast<unsigned char>(bytes.back()) & (0xFF << spare));
    return bytes;
}

// The locale's short date and time.
std::string ShortDateTime(TDateTime moment) {
    const TDateTimeParts parts = DecodeDateTime(moment);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, as put_time expects.
    tm.tm_year = parts.Year - 1900;
    tm.tm_mon = parts.Month - 1;
    tm.tm_mday = parts.Day;
    tm.tm_hour = parts.Hour;
    tm.tm_min = parts.Minute;
    tm.tm_sec = parts.Second;
    std::ostringstream text;
    try {
        text.imbue(std::locale(""));
    } catch (const std::runtime_error&) {
        // An environment that names no installed locale: the classic one.
    }
    text << std::put_time(&tm, "%x %X");
    return text.str();
}

}  // namespace

TPrinterDeviceLanguage::TPrinterDeviceLanguage(std::string_view printerName,
                                               std::string_view language, TRawJobSender sender)
    : FSender(std::move(sender)) {
    // An empty sender falls back to a raw job through the default CUPS server.
    if (!FSender) {
        FSender = [](std::string_view printer, std::string_view document, std::string_view job,
                     std::stop_token stop) {
            return SendRawJob(printer, document, job, stop, DefaultCupsServer());
        };
    }
    // The defaults: lines end in a bare carriage return, barcode density is 1, and the paper width
    // is parsed from an empty string with DefaultPaperWidth as the default.
    SetHWParamLang(language);
    SetHWParamPrnName(printerName);
    SetHWParamCRLF("0");
    SetHWParamDensity(1);
    SetHWParamPWidth("");
}

void TPrinterDeviceLanguage::SetHWParamLang(std::string_view language) {
    STR_INIT = Bytes({0x1B, 0x40});
    if (SameText(language, "STAR")) {
        // Star printers keep the command strings they had: the ESC/POS ones, unless the driver
        // was created for a Star printer.
        HWParams.pLanguage = plStar;
        return;
    }
    HWParams.pLanguage = plEpson;
    STR_BOLD_ON = Bytes({0x1B, 0x45, 0x01});
    STR_BOLD_OFF = Bytes({0x1B, 0x45, 0x00});
    STR_DOUBLE_ON = Bytes({0x1D, 0x21, 0x11});
    STR_DOUBLE_OFF = Bytes({0x1D, 0x21, 0x00});
    STR_PARTIAL_CUT = Bytes({0x1B, 0x69});
    STR_CENTER_ON = Bytes({0x1B, 0x61, 0x01});
    STR_CENTER_OFF = Bytes({0x1B, 0x61, 0x00});
    STR_EJECT_PAPER = Bytes({0x1D, 0x65, 0x05});
    STR_LINE_SPACING = Bytes({0x1B, 0x33, 0x18});
    STR_SMALLER_FONT = Bytes({0x1B, 0x21, 0x01});
    STR_LARGER_FONT = Bytes({0x1B, 0x21, 0x00});
    STR_UNDERLINE_ON = Bytes({0x1B, 0x21, 0x80});
    STR_UNDERLINE_OFF = Bytes({0x1B, 0x21, 0x00});
}

void TPrinterDeviceLanguage::SetHWParamCRLF(std::string_view value) {
    // Only the exact text "1" turns on CR LF line ends; any other value, empty included, gives a
    // bare carriage return.
    HWParams.bAppendCRLF = value == "1";
    STR_NEW_LINE = HWParams.bAppendCRLF ? "\r\n" : "\r";
}

void TPrinterDeviceLanguage::SetHWParamDensity(int density) {
    HWParams.nBCDensity = density;
}

void TPrinterDeviceLanguage::SetHWParamPWidth(std::string_view width) {
    HWParams.nPixelsPaperWidth = StrToIntDef(width, DefaultPaperWidth);
}

void TPrinterDeviceLanguage::SetHWParamPrnName(std::string_view name) {
    HWParams.sPrinterName = name;
}

void TPrinterDeviceLanguage::Add(std::string_view text) {
    Buffer += PrinterText(text);
}

void TPrinterDeviceLanguage::AddBefore(std::string_view text) {
    Add(text);
}

void TPrinterDeviceLanguage::AddLn(std::string_view text) {
    Add(text);
    Buffer += STR_NEW_LINE;
}

void TPrinterDeviceLanguage::AddNewLine(int count) {
    for (int i = 0; i < count; ++i)
        Buffer += STR_NEW_LINE;
}

void TPrinterDeviceLanguage::AddFormat(std::string_view command) {
    Buffer += command;
}

void TPrinterDeviceLanguage::AddFormat(bool bold, bool doubleSize, TSmallerFont smaller,
                                       bool underline) {
    if (doubleSize)
        Buffer += STR_DOUBLE_ON;
    // Worked example: bold off, double size, underline and the smaller font give 0x30 | 0x80 | 1 =
    // 0xB1, sent after STR_DOUBLE_ON and followed by STR_BOLD_OFF.
    const int mode = (doubleSize ? 0x30 : 0) | (underline ? 0x80 : 0) | (smaller == sfOn ? 1 : 0);
    Buffer += Bytes({0x1B, 0x21});
    Buffer += Byte(mode);
    Buffer += bold ? STR_BOLD_ON : STR_BOLD_OFF;
}

void TPrinterDeviceLanguage::SetBoldOn() {
    Buffer += STR_BOLD_ON;
}

void TPrinterDeviceLanguage::SetBoldOff() {
    Buffer += STR_BOLD_OFF;
}

void TPrinterDeviceLanguage::SetCenterOn() {
    Buffer += STR_CENTER_ON;
}

void TPrinterDeviceLanguage::SetCenterOff() {
    Buffer += STR_CENTER_OFF;
}

void TPrinterDeviceLanguage::SetDoubleSizeOn() {
    Buffer += STR_DOUBLE_ON;
}

void TPrinterDeviceLanguage::SetDoubleSizeOff() {
    Buffer += STR_DOUBLE_OFF;
}

void TPrinterDeviceLanguage::SetUnderlineOn() {
    Buffer += STR_UNDERLINE_ON;
}

void TPrinterDeviceLanguage::SetUnderlineOff() {
    Buffer += STR_UNDERLINE_OFF;
}

void TPrinterDeviceLanguage::SetSmallerFont() {
    Buffer += STR_SMALLER_FONT;
}

void TPrinterDeviceLanguage::SetLargerFont() {
    Buffer += STR_LARGER_FONT;
}

void TPrinterDeviceLanguage::PartialCut() {
    Buffer += STR_PARTIAL_CUT;
}

void TPrinterDeviceLanguage::DrawGenericBarCode(std::string_view code) {
    const std::string data = PrinterText(code);
    // The length goes in one byte, so data over 255 bytes after conversion drops the barcode
    // entirely, adding nothing, not even the line ends.
    if (data.size() > 0xFF)
        return;
    Buffer += STR_NEW_LINE;
    Buffer += Bytes({0x1D, 0x68, 0xC0, 0x1D, 0x77});
    // Byte keeps only the low eight bits, so a density of 257 is sent as 1.
    Buffer += Byte(HWParams.nBCDensity);
    Buffer += Bytes({0x1D, 0x48, 0x02, 0x1D, 0x6B, 0x45});
    Buffer += Byte(static_cast<int>(data.size()));
    Buffer += data;
    Buffer += '\0';
    Buffer += STR_NEW_LINE;
}

void TPrinterDeviceLanguage::DrawImage(std::string_view fileName, std::string_view text) {
    // MonoPicture's exception for an unreadable file passes out of here; a missing file or a
    // picture too tall gives an empty string, and the text prints in its place.
    const std::string picture = GetImageFromFile(fileName, STR_NEW_LINE);
    if (picture.empty()) {
        Add(text);
        return;
    }
    Buffer += picture;
    Buffer += STR_NEW_LINE;
}

void TPrinterDeviceLanguage::ClearBuffer() {}

std::string TPrinterDeviceLanguage::GetImageFromFile(std::string_view fileName,
                                                     std::string_view lineEnd) {
    const std::string path = ResolvePath(fileName);
    if (!FileExists(path))
        return {};
    const QImage mono = MonoPicture(path);
    const int width = mono.width();
    const int height = mono.height();
    // Centred on the paper; a picture longer than the paper starts at its edge.
    const int pad = height > PicturePaperPixels ? 0 : (PicturePaperPixels - height) / 2;
    const int columns = height + pad;
    // The column count is sent in two bytes, so more than 65535 gives no picture.
    if (columns > 0xFFFF)
        return {};

    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        rows.push_back(RowBytes(mono, row));

    std::string bytes;
    // Each stripe emits pad blank columns, then one column per picture row made of that row's
    // three bytes at stripe * 3, zeros where the row is shorter. For width 50, stripes 0 to 2 take
    // row bytes 0 to 8, of which bytes 7 and 8 are zeros.
    for (int stripe = 0; stripe <= width / StripePixels; ++stripe) {
        bytes += Bytes({0x1B, 0x2A, 0x21});
        bytes += Byte(columns % 256);
        bytes += Byte(columns / 256);
        bytes.append(static_cast<std::size_t>(pad) * StripeBytes, '\0');
        for (const std::string& row : rows) {
            for (int i = 0; i < StripeBytes; ++i) {
                const std::size_t at = static_cast<std::size_t>(stripe * StripeBytes + i);
                bytes += at < row.size() ? row[at] : '\0';
            }
        }
        bytes += lineEnd;
    }
    return bytes;
}

TPrinterJob TPrinterDeviceLanguage::TakeJob() {
    TPrinterJob job;
    // A moved-from string has unspecified contents, so clear() makes the buffer certainly empty
    // for the next job.
    job.Body = std::move(Buffer);
    Buffer.clear();
    // Body stays plain for the dump; only Bytes carries the init, eject, spacing and mode-reset
    // prefix and the cut and eject suffix.
    job.Bytes = STR_INIT + STR_EJECT_PAPER + STR_LINE_SPACING + Bytes({0x1B, 0x21, 0x00}) +
                job.Body + STR_PARTIAL_CUT + STR_EJECT_PAPER;
    return job;
}

void TPrinterDeviceLanguage::WriteBufferDump(std::string_view body) {
    try {
        const std::string path = ResolvePath(LogPath(), "BUFFER.TXT");
        ForceLogFolder(path);
        // Each dump replaces the whole file, so BUFFER.TXT holds only the last body, followed by
        // CR LF.
        WriteFileAtomically(path, std::string(body) + "\r\n");
    } catch (const std::exception&) {
        // Only people read the dump; a job never fails for it.
    }
}

std::string TPrinterDeviceLanguage::Print(std::string_view documentName, std::stop_token stop) {
    // The buffer is taken before sending, so a failed send does not keep its contents for a retry;
    // sLastErrorMsg holds the send's error text, empty when it succeeded.
    const TPrinterJob job = TakeJob();
    WriteBufferDump(job.Body);
    HWParams.sLastErrorMsg =
        FSender(HWParams.sPrinterName, documentName, job.Bytes, stop).ErrorText;
    return HWParams.sLastErrorMsg;
}

bool TPrinterDeviceLanguage::UnPrintableTest(std::string& errorText, std::stop_token stop) {
    const TRawJobResult result =
        FSender(HWParams.sPrinterName, "JOV Test " + ShortDateTime(Clock().Now()), STR_INIT, stop);
    if (result.ErrorText.empty())
        return true;
    char text[128];
    // The three codes replace the error text; snprintf cuts the line at 127 characters.
    std::snprintf(text, sizeof text, " Win32Code = %d , PrinterCode = %d , JobCode = %d",
                  result.Win32Code, result.PrinterCode, result.JobCode);
    errorText = text;
    return false;
}
