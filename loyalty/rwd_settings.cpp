/*
 * Reads section GENERAL into TRwdSettings, each missing or unreadable value falling back to a
 * default-built TRwdSettings, so those defaults live only in the struct.
 */
#include "rwd_settings.h"

#include "text_case.h"

TRwdSettings ReadRwdSettings(const TIniFile& ini) {
    const TRwdSettings defaults;
    return TRwdSettings{
        .Host = ini.ReadString("GENERAL", "Host", defaults.Host),
        .Port = ini.ReadInteger("GENERAL", "Port", defaults.Port),
        .RestUrlPath = ini.ReadString("GENERAL", "RestUrlPath", defaults.RestUrlPath),
        .Connector = SameText(ini.ReadString("GENERAL", "Connector", "json"), "xml")
                         ? TConnectorType::xmlCall
                         : TConnectorType::jsonCall,
        .TimeOut = ini.ReadInteger("GENERAL", "TimeOut", defaults.TimeOut),
    };
}
