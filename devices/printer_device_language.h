#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "printer_status_watch.h"

// The byte stream of one receipt for a thermal printer that speaks ESC/POS, and its sending as
// one raw job through the spooler. Not shared between threads.

enum TPrinterLanguage { plEpson, plStar };
enum TSmallerFont { sfNone, sfOn, sfOff };

struct TPrinterHWParams {
    TPrinterLanguage pLanguage = plEpson;
    bool bAppendCRLF = false;
    int nBCDensity = 1;         // bar-code module width
    int nPixelsPaperWidth = 0;  // kept with the settings; no operation uses it
    std::string sPrinterName;
    std::string sLastErrorMsg;  // the result of the last Print
};

// What a job's sending needs: printer name, document name, job bytes, stop token.
using TRawJobSender = std::function<TRawJobResult(std::string_view, std::string_view,
                                                  std::string_view, std::stop_token)>;

// A job taken out of the driver: the body as built, and the bytes that go to the printer.
struct TPrinterJob {
    std::string Body;
    std::string Bytes;
};

class TPrinterDeviceLanguage {
  public:
    // The paper width when the setting is not a number.
    static constexpr int DefaultPaperWidth = 505;

    // Jobs go to the spooler through sender; the default sends them to the system's CUPS.
    TPrinterDeviceLanguage(std::string_view printerName, std::string_view language,
                           TRawJobSender sender = {});

    void SetHWParamLang(std::string_view language);
    void SetHWParamCRLF(std::string_view value);
    void SetHWParamDensity(int density);
    void SetHWParamPWidth(std::string_view width);
    void SetHWParamPrnName(std::string_view name);

    // Text is UTF-8; it reaches the printer in its code page, one byte per character, with "?"
    // for a character that the code page lacks and for every control character, so that text
    // never carries a printer command.
    void Add(std::string_view text);
    void AddBefore(std::string_view text);
    void AddLn(std::string_view text);
    void AddNewLine(int count);
    // Command bytes, unchanged.
    void AddFormat(std::string_view command);
    void AddFormat(bool bold, bool doubleSize, TSmallerFont smaller, bool underline);
    void SetBoldOn();
    void SetBoldOff();
    void SetCenterOn();
    void SetCenterOff();
    void SetDoubleSizeOn();
    void SetDoubleSizeOff();
    void SetUnderlineOn();
    void SetUnderlineOff();
    void SetSmallerFont();
    void SetLargerFont();
    void PartialCut();
    // A CODE39 bar code with its text below; a code longer than one length byte can tell adds
    // nothing.
    void DrawGenericBarCode(std::string_view code);
    // The picture across the paper, or the text when the file does not exist. Throws
    // std::runtime_error when the file is not a picture.
    void DrawImage(std::string_view fileName, std::string_view text = {});
    // Has no effect: only Print empties the buffer.
    void ClearBuffer();

    // The bit-image bytes of a BMP file, the picture lying across the paper with one picture
    // row per printed column, each stripe of 24 columns ended by lineEnd. Empty when the file
    // does not exist, or when the picture is too long for one bit-image command. Throws
    // std::runtime_error when the file does not decode.
    static std::string GetImageFromFile(std::string_view fileName, std::string_view lineEnd);

    // Sends the body as one job and empties the buffer; the empty text on success, else the
    // error text. Blocks while the job is spooled and watched.
    std::string Print(std::string_view documentName, std::stop_token stop = {});
    // Sends an initialise command alone; on failure false and errorText holds the codes.
    bool UnPrintableTest(std::string& errorText, std::stop_token stop = {});

    // The body and the job bytes around it; the buffer is emptied.
    TPrinterJob TakeJob();
    // Keeps the body of the last job in "BUFFER.TXT" in the log folder, for diagnosis.
    // Failures are ignored.
    static void WriteBufferDump(std::string_view body);

    std::string STR_INIT;
    std::string STR_BOLD_ON;
    std::string STR_BOLD_OFF;
    std::string STR_DOUBLE_ON;
    std::string STR_DOUBLE_OFF;
    std::string STR_PARTIAL_CUT;
    std::string STR_CENTER_ON;
    std::string STR_CENTER_OFF;
    std::string STR_EJECT_PAPER;
    std::string STR_LINE_SPACING;
    std::string STR_SMALLER_FONT;
    std::string STR_LARGER_FONT;
    std::string STR_UNDERLINE_ON;
    std::string STR_UNDERLINE_OFF;
    std::string STR_NEW_LINE;

    std::string Buffer;
    TPrinterHWParams HWParams;

  private:
    TRawJobSender FSender;
};
