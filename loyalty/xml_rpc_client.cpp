/*
 * Builds XML-RPC method calls as DOM documents and posts them over HTTP. CreateXmlRpc makes the
 * methodCall skeleton and AddRpcParams fills its params element with typed values. RpcMethodCall
 * serialises the root element, converts it to the ANSI code page and posts it, giving half the
 * time-out to connecting and half to reading. It splits the decoded answer into lines and logs
 * both the request and the response.
 */
#include "xml_rpc_client.h"

#include <algorithm>
#include <exception>

#include "code_page.h"
#include "http_transfer.h"
#include "log_file.h"
#include "xml_dom_version.h"

namespace {

constexpr std::string_view LogCategory = "XmlRpcCalls_";

// Maps a parameter type to its XML-RPC value element name; rptString, and any value outside the
// listed enumerators, falls through to "string".
const char* ValueElementName(TRpcParamType type) {
    switch (type) {
        case TRpcParamType::rptInteger:
            return "i4";
        case TRpcParamType::rptDouble:
            return "double";
        case TRpcParamType::rptBoolean:
            return "boolean";
        case TRpcParamType::rptDateTime:
            return "dateTime.iso8601";
        case TRpcParamType::rptBase64:
            return "base64";
        case TRpcParamType::rptString:
            break;
    }
    return "string";
}

// The lines of a text as a string list takes them: split at CR LF, LF or CR, without an empty
// last line for a final line break.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // A CR directly followed by LF counts as one break: "a\r\nb" gives "a","b", but "a\r\rb"
        // gives "a","","b"; "a\n" gives only "a", and an empty text gives no lines.
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace

// Every line gets CR LF after it, the last one included; an empty list gives an empty string.
std::string ResponseText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

TXmlDocument CreateXmlRpc(std::string_view MethodName) {
    TXmlDocument document = MyCoDOMDocument::Create();
    const TXmlNode root = document.AsNode().AppendChild(document.CreateElement("methodCall"));
    root.AppendChild(document.CreateElement("methodName")).SetText(MethodName);
    root.AppendChild(document.CreateElement("params"));
    return document;
}

bool AddRpcParams(const TRpcParams& Params, const TXmlDocument& RpcDoc) {
    if (!RpcDoc || !RpcDoc.DocumentElement())
        return false;
    // The path is relative to the root, so only a params element directly under methodCall is
    // filled.
    const TXmlNode params = RpcDoc.DocumentElement().SelectSingleNode("./params");
    if (!params)
        return false;
    for (const TRpcParam& param : Params) {
        const TXmlNode value = params.AppendChild(RpcDoc.CreateElement("param"))
                                   .AppendChild(RpcDoc.CreateElement("value"));
        value.AppendChild(RpcDoc.CreateElement(ValueElementName(param.RpcType)))
            .SetText(param.Value);
    }
    return true;
}

std::chrono::milliseconds RpcPartTimeout(std::int32_t TimeOut) {
    // Integer halving: 5000 gives 2500 ms, while 1 gives 0 and is raised to 1 ms; zero and
    // negative time-outs also end up as 1 ms.
    return std::chrono::milliseconds(std::max<std::int32_t>(TimeOut / 2, 1));
}

bool RpcMethodCall(std::string_view Host, std::int32_t Port, std::int32_t TimeOut,
                   std::string_view MethodName, const TRpcParams& Params,
                   std::vector<std::string>& Response, std::string& Error) {
    const TXmlDocument document = CreateXmlRpc(MethodName);
    AddRpcParams(Params, document);
    const std::string url = "http://" + std::string(Host) + ":" + std::to_string(Port) + "/";
    const std::string xml = document.DocumentElement().Xml();
    sync_log::V_LogFile(LogCategory, "POST on " + url + "\r\n" + xml);

    // Response is assigned only after a successful answer, so on failure it keeps its old lines,
    // and those old lines are what the response log below shows.
    bool result = false;
    try {
        // No content type: the service takes the body as it comes.
        const THttpResponse answer = PerformHttpRequest(THttpRequest{
            .Url = url,
            .Method = "POST",
            .Headers = {"Content-Type:"},
            .Body = Utf8ToAnsi(xml),
            .ConnectTimeout = RpcPartTimeout(TimeOut),
            .ReadTimeout = RpcPartTimeout(TimeOut),
        });
        if (answer.Ok) {
            Response = SplitLines(DecodeAnswer(answer.Body, AnsiEncoding()));
            result = true;
        } else {
            Error = answer.Error;
        }
    } catch (const std::exception& error) {
        // Exceptions from the request, the code page conversion or the decoding all end up as the
        // Error text instead of leaving the function.
        Error = error.what();
    }
    sync_log::V_LogFile(LogCategory, "Response from " + url + ":");
    // The response text is framed by two rules of 60 '=' characters in the log.
    sync_log::V_LogFile(LogCategory, std::string(60, '='));
    sync_log::V_LogFile(LogCategory, ResponseText(Response));
    sync_log::V_LogFile(LogCategory, std::string(60, '='));
    return result;
}
