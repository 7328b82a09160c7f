#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml_document.h"

enum class TRpcParamType {
    rptString = 0,
    rptInteger = 1,
    rptDouble = 2,
    rptBoolean = 3,
    rptDateTime = 4,
    rptBase64 = 5,
};

struct TRpcParam {
    TRpcParamType RpcType = TRpcParamType::rptString;
    std::string Value;  // already in the form XML-RPC expects for the type
};

using TRpcParams = std::vector<TRpcParam>;

// A new document <methodCall><methodName>MethodName</methodName><params/></methodCall>.
TXmlDocument CreateXmlRpc(std::string_view MethodName);

// Appends <param><value><TYPE>Value</TYPE></value></param> under the root's "params" element
// for each parameter in order; false when the document, its root or "params" is missing.
bool AddRpcParams(const TRpcParams& Params, const TXmlDocument& RpcDoc);

// Half of the call's time-out, at least 1 ms: the limit for connecting and for reading each.
std::chrono::milliseconds RpcPartTimeout(std::int32_t TimeOut);

// The lines as one text, each followed by CR LF.
std::string ResponseText(const std::vector<std::string>& lines);

// Posts the call to http://Host:Port/ and fills Response with the answer's lines (decoded by
// its byte-order mark, else from the "ANSI" code page). On failure Error tells why and
// Response stays as it was. Request and answer are logged under "XmlRpcCalls_". Never throws
// for a failed call.
bool RpcMethodCall(std::string_view Host, std::int32_t Port, std::int32_t TimeOut,
                   std::string_view MethodName, const TRpcParams& Params,
                   std::vector<std::string>& Response, std::string& Error);
