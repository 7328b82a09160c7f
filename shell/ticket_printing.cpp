// The order ticket: at a register's print event the current order is laid out on the receipt
// printer, the way the order screen shows it, and handed to the print worker as one job.

#include <cstdio>
#include <string>
#include <string_view>

#include "clock.h"
#include "order_engine.h"
#include "print_worker.h"
#include "printer_device_language.h"
#include "screen_controller.h"
#include "text_utils.h"
#include "xml_helpers.h"

namespace {

// Width of the dashed rule printed at the top and the bottom of the ticket.
constexpr std::size_t TicketRuleWidth = 42;
// The lines that feed the ticket out of the printer before the cut.
constexpr int TicketFeedLines = 25;
// Document name sent with every ticket job.
constexpr std::string_view TicketDocumentName = "Test Document";

// The system's own separators on the original platform; Linux has no setting for them.
std::string TicketDateTime(TDateTime moment) {
    // Year % 100 keeps the last two digits of the year, and every field is padded with zeros to
    // two digits.
    const TDateTimeParts parts = DecodeDateTime(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", parts.Day, parts.Month,
                  parts.Year % 100, parts.Hour, parts.Minute, parts.Second);
    return text;
}

// Only lines whose Visibility is 0 or 2 print. Among those, grill lines print only when showGrills
// is set.
bool IsPrintedLine(const TPelkItem& line, bool showGrills) {
    return (line.Visibility == 0 || line.Visibility == 2) && (showGrills || !line.is_grill);
}

// Field 2 picks NameDesc, 3 picks NameDT, and any other value picks NameLong. The returned
// reference points into line.
const std::string& NameOfField(const TPelkItem& line, std::int32_t nameField) {
    switch (nameField) {
        case 2:
            return line.NameDesc;
        case 3:
            return line.NameDT;
        default:
            return line.NameLong;
    }
}

// The quantity is right-aligned in three columns with a space after it, grill lines add " > ", and
// a promotion quantity follows the name. For Qty 2, PromoQty 1 and a grill line named Fries, the
// result is "  2  > Fries 1P".
std::string TicketItemLine(const TPelkItem& line, std::string_view language,
                           std::int32_t nameField) {
    std::string name = TOrderEngine::GetTranslationByLangandID(line.PELKID, language,
                                                               NameOfField(line, nameField));
    if (line.PromoQty > 0)
        name += " " + std::to_string(line.PromoQty) + "P";
    char quantity[16];
    std::snprintf(quantity, sizeof quantity, "%3d ", line.Qty);
    return quantity + std::string(line.is_grill ? " > " : "") + name;
}

}  // namespace

// The whole ticket is written into LocalPrinter first, and then TakeJob hands the built job to the
// print worker as one queued job. Bold and centring cover only the framed title S. When enabled,
// double size stays on from the title through the total line and is switched off before the
// closing rule.
void TZQ_Container::HandlePrintTicket(const std::string& S) {
    TPrinterDeviceLanguage& printer = *LocalPrinter;
    const std::string rule(TicketRuleWidth, '-');
    printer.AddNewLine(2);
    AddTicketLine(rule);
    printer.SetBoldOn();
    printer.SetCenterOn();
    if (ticket_IsDoubleSize)
        printer.SetDoubleSizeOn();
    AddTicketLine("-" + S + "-");
    printer.SetCenterOff();
    printer.SetBoldOff();
    printer.AddNewLine(1);
    AddTicketLine(TicketDateTime(Clock().Now()));
    printer.AddNewLine(2);
    AddTicketLine(ticket_LabelQty + " " + ticket_LabelProduct);
    printer.AddNewLine(1);
    AddTicketItemLines();
    printer.AddNewLine(3);
    AddTicketLine(ticket_LabelTotal + " : " + FOrderEngine->OrderTotal_Initial + " " +
                  ticket_LabelCurrency);
    if (ticket_IsDoubleSize)
        printer.SetDoubleSizeOff();
    AddTicketLine(rule);
    printer.AddNewLine(TicketFeedLines);

    // The job's body and bytes are moved into the queued entry, together with the configured
    // printer name and the fixed document name.
    TPrinterJob job = printer.TakeJob();
    FPrintWorker->Queue({std::move(job.Body), std::move(job.Bytes), printer.HWParams.sPrinterName,
                         std::string(TicketDocumentName)});
}

void TZQ_Container::AddTicketItemLines() {
    // Any showgrills other than 1 leaves the grills out.
    const bool showGrills = firstOrderListShowgrills == 1;
    // Lines print in the order ProcessedOrder gives them. Each one is filtered by the first order
    // list's grill setting and named in that list's language and name field.
    for (const TPelkItem& line : FOrderEngine->ProcessedOrder()) {
        if (IsPrintedLine(line, showGrills))
            AddTicketLine(TicketItemLine(line, firstOrderListLanguage, firstOrderListNameField));
    }
}

// Every line passes through here, the rules included. When ticket_MaxCharsPerRow is positive, a
// line is cut with Utf8Prefix to that limit; zero or a negative value leaves lines whole.
void TZQ_Container::AddTicketLine(std::string_view text) {
    if (ticket_MaxCharsPerRow > 0)
        text = Utf8Prefix(text, static_cast<std::size_t>(ticket_MaxCharsPerRow));
    LocalPrinter->AddLn(text);
}

// Each setting falls back to the default shown when its attribute is missing. Double size is
// enabled only when DoubleSize is exactly 1.
void TZQ_Container::ApplyPrinterElement(const TXmlNode& printer) {
    const auto attribute = [&printer](std::string_view name, std::string_view defaultValue) {
        return GetAttributeValueFromNodeCaseUnsensitive(printer, name, defaultValue);
    };
    LocalPrinter->SetHWParamPrnName(attribute("PrinterName", ""));
    LocalPrinter->SetHWParamLang(attribute("PrinterLanguage", "EPSON"));
    LocalPrinter->SetHWParamCRLF(attribute("CR", "0"));
    LocalPrinter->SetHWParamDensity(GetAttributeInt(printer, "Density", 1));
    LocalPrinter->SetHWParamPWidth(attribute("PageWidth", "505"));
    ticket_MaxCharsPerRow = GetAttributeInt(printer, "MaxCharsPerRow", 0);
    ticket_IsDoubleSize = GetAttributeInt(printer, "DoubleSize", 0) == 1;
    ticket_LabelQty = attribute("LabelQty", "Qty");
    ticket_LabelProduct = attribute("LabelProduct", "Product");
    ticket_LabelTotal = attribute("LabelTotal", "Total");
    ticket_LabelCurrency = attribute("LabelCurrency", "Eur");
}
