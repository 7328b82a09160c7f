#include "xml_communication_order.h"

#include <QByteArray>

#include <algorithm>
#include <exception>

#include "amount_text.h"
#include "debug_copy.h"
#include "file_utils.h"
#include "log_file.h"
#include "text_case.h"
#include "text_utils.h"
#include "xml_dom_version.h"
#include "xml_helpers.h"
#include "xml_tcp_listener.h"

namespace {

constexpr std::string_view LogCategory = "externalcommand";
constexpr std::string_view HiddenItemName = "ADD_HIDDEN_ITEM";
constexpr std::int32_t HiddenVisibility = 3;

void Log(const std::string& text) {
    V_LogFile(LogCategory, text);
}

// The line that puts the display into the order state without showing anything.
TPelkItem HiddenItem() {
    TPelkItem line;
    line.PELKID = -1;
    line.NameLong = HiddenItemName;
    line.NameDesc = HiddenItemName;
    line.NameDT = HiddenItemName;
    line.Price_s = "0";
    line.Visibility = HiddenVisibility;
    return line;
}

// The link as a URL parser reads it: without the blanks and control characters at either end
// and without tabs and line breaks anywhere.
std::string ParsedLink(std::string_view link) {
    std::string text(Trim(link));
    std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return text;
}

// A link that the browser would load as a local settings file, which holds share and host
// passwords: a "file:" address whose path ends in ".ini", or text that is no web or "about:"
// address (the browser takes it as a path) whose part before any "?" does.
bool IsSettingsFileLink(std::string_view link) {
    const std::string text = ParsedLink(link);
    if (StartsText("file:", text)) {
        const std::string_view address = std::string_view(text).substr(5);
        const std::string_view path = address.substr(0, address.find_first_of("?#"));
        const QByteArray decoded =
            QByteArray::fromPercentEncoding(QByteArray(path.data(), std::ssize(path)));
        return IsSettingsFile(std::string_view(decoded.constData(), decoded.size()));
    }
    if (StartsText("http:", text) || StartsText("https:", text) || StartsText("about:", text))
        return false;
    return IsSettingsFile(std::string_view(text).substr(0, text.find('?')));
}

}  // namespace

TXMLCommunicationOrder::TXMLCommunicationOrder(TCommandChannelHost& host)
    : xmllistener(std::make_unique<TXMLTCPListener>()), FHost(host) {
    xmllistener->OnNewXML = [this](void* sender, const TXmlDocument& document,
                                   const std::string& remoteIP) {
        DoOnNewXML(sender, document, remoteIP);
    };
}

TXMLCommunicationOrder::~TXMLCommunicationOrder() = default;

void TXMLCommunicationOrder::OpenCommunicator(std::int32_t port) {
    xmllistener->OpenListener(port, ltExternalCommand);
}

void TXMLCommunicationOrder::CloseCommunicator() {
    xmllistener->CloseListener();
}

void TXMLCommunicationOrder::DoOnNewXML(void* /*Sender*/, const TXmlDocument& NewDocument,
                                        const std::string& /*RemoteIPXML*/) {
    try {
        HandleCommand(NewDocument);
    } catch (...) {
        fLastDocument = TXmlDocument();
        throw;
    }
    fLastDocument = TXmlDocument();
}

void TXMLCommunicationOrder::HandleCommand(const TXmlDocument& NewDocument) {
    const TXmlNode received = NewDocument ? NewDocument.DocumentElement() : TXmlNode{};
    if (!received)
        return;
    fLastDocument = MyCoDOMDocument::Create();
    if (!fLastDocument.LoadXml(received.Xml()))
        return;
    SaveLastCommand();

    const TXmlNode command = fLastDocument.DocumentElement();
    if (!SameText(command.NodeName(), "ExternalCommand"))
        return;
    const std::string action = GetAttributeValueFromNodeCaseUnsensitive(command, "Action", "");
    if (SameText(action, "ADD_HIDDEN_ITEM"))
        AddHiddenItem();
    else if (SameText(action, "LoadObjectFromExternalSource"))
        LoadObjectFromExternalSource(command);
    else
        Log("Unknown XML received: " + PrintableName(fLastDocument.Xml()));
}

void TXMLCommunicationOrder::SaveLastCommand() const {
    try {
        WriteXmlDebugCopy("lastexternalcommand.xml", fLastDocument);
    } catch (const std::exception& e) {
        Log(std::string("Could not save lastexternalcommand to disk with message: ") + e.what());
    }
}

void TXMLCommunicationOrder::AddHiddenItem() {
    if (FHost.GetState() == plq_Order) {
        Log("ADD_HIDDEN_ITEM Command received while in Order mode => IGNORED");
        return;
    }
    const std::vector<TPelkItem>& lines = FHost.Order();
    const std::string amount =
        lines.empty() ? FormatAmount(0, DefaultDecimalDivisor, FHost.Current_GlobalDecimalCount())
                      : FHost.OrderTotal_Initial();
    OrderList = lines;
    OrderList.push_back(HiddenItem());
    if (OnOrderChange)
        OnOrderChange(this, OrderList, amount, amount, "0", "0", "0", "0", dtCommunicator);
    FHost.ResetOrderTimeout();
    Log("ADD_HIDDEN_ITEM Command received and interpreted");
}

void TXMLCommunicationOrder::LoadObjectFromExternalSource(const TXmlNode& command) {
    Log("LoadObjectFromExternalSource Command received: " + PrintableName(command.Xml()));
    if (FHost.GetState() != plq_Order) {
        Log("LoadObjectFromExternalSource Command received while no order in progress => "
            "IGNORED");
        return;
    }
    const TXmlNode source = FindChildNode(command, "Source");
    if (!source)
        return;
    const std::string link = GetAttributeValueFromNodeCaseUnsensitive(source, "Link", "");
    if (IsSettingsFileLink(link)) {
        Log("LoadObjectFromExternalSource Command refused, settings file: " + PrintableName(link));
        return;
    }
    if (TExternalPageBrowser* browser = FHost.GetWebBrowserContainerByContent("WebPage")) {
        browser->SetExternalUrlReceived(link);
        browser->NavigateToUrl();
    }
}
