#pragma once

#include <cstdint>
#include <string>

#include "ini_file.h"

// How the loyalty service is asked.
enum class TConnectorType {
    xmlCall = 0,   // XML-RPC
    jsonCall = 1,  // REST with JSON
};

// Section GENERAL of the program's settings file.
struct TRwdSettings {
    std::string Host = "localhost";
    std::int32_t Port = 8006;
    std::string RestUrlPath;  // written before "customer" without a separator of its own
    TConnectorType Connector = TConnectorType::jsonCall;
    std::int32_t TimeOut = 1000;  // milliseconds, for the XML-RPC connector only
};

// A missing key, or a number that does not parse, gives the default. Connector "xml" in any
// letter case selects XML-RPC; anything else REST.
TRwdSettings ReadRwdSettings(const TIniFile& ini);
