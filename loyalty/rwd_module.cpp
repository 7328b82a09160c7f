/*
 * Runs one generation of the loyalty page. The constructor derives the program folder, the
 * settings file and the log category from the program's file name and reads the command line. Run
 * reads the settings, stops unless the outputs lie inside the site, and takes the REST or the
 * XML-RPC flow as Connector says. The REST flow fetches the customer, loads the display's data
 * files and lets TPageGenerator build the page from the JSON answer; the XML-RPC flow only calls
 * the service and logs its answer.
 */
#include "rwd_module.h"

#include <exception>
#include <system_error>

#include "code_page.h"
#include "log_file.h"
#include "page_data.h"
#include "page_files.h"
#include "page_generator.h"
#include "paths.h"
#include "rest_client.h"
#include "text_case.h"
#include "text_utils.h"
#include "url_text.h"

namespace {

constexpr std::string_view RpcMethodName = "KVS.GetCustomer";

// Everything up to and including the last "/", so names can be appended directly:
// "/srv/site/rwd_module/prog" gives "/srv/site/rwd_module/", and a bare name gives "./".
std::string FolderOf(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string_view::npos ? "./" : std::string(fileName.substr(0, slash + 1));
}

// The part after the last "/", or the whole name: "/srv/prog" gives "prog".
std::string FileNameOf(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

// The answer's lines were decoded from the "ANSI" code page; an answer in UTF-8 without a
// byte-order mark reads right once those bytes are taken as UTF-8.
std::string DecodedAsUtf8(const std::string& text) {
    // Converting back to ANSI recovers the bytes as received; they replace the text only when they
    // are valid UTF-8 and decoding them from ANSI again gives exactly the same text.
    const std::string bytes = Utf8ToAnsi(text);
    return IsValidUtf8(bytes) && AnsiToUtf8(bytes) == text ? bytes : text;
}

}  // namespace

// Members are initialised in declaration order, which puts localPath, DebugFile and FOptions
// before FOutputs; declaring FOutputs above them would hand it unset strings.
TRwdModule::TRwdModule(std::string_view exeFileName, const std::vector<std::string>& parameters)
    : localPath(FolderOf(exeFileName)),
      FSettingsFile(ChangeFileExt(exeFileName, ".ini")),
      DebugFile(ChangeFileExt(FileNameOf(exeFileName), "_")),
      FOptions(ReadRwdOptions(parameters)),
      FOutputs(localPath, FOptions.outPage, FOptions.errorTemplatePage, DebugFile) {}

int TRwdModule::Run() {
    ReadSettings();
    sync_log::V_LogFile(DebugFile, "Host: " + FSettings.Host +
                                       "\r\nPort: " + std::to_string(FSettings.Port) +
                                       "\r\nTimeOut:" + std::to_string(FSettings.TimeOut) + "\r\n");
    if (!FOutputs.InsideSite())
        return 0;
    FOutputs.RefuseUnsafeErrorTemplate();
    if (FSettings.Connector == TConnectorType::xmlCall) {
        RunXmlRpcFlow();
    } else {
        RunRestFlow();
    }
    return 0;
}

void TRwdModule::ReadSettings() {
    // Only std::system_error is caught: FSettings then keeps the struct's defaults (localhost,
    // 8006, REST, 1000 ms) and the run goes on, while any other exception leaves Run.
    try {
        FSettings = ReadRwdSettings(TIniFile::Load(FSettingsFile));
    } catch (const std::system_error& error) {
        sync_log::V_LogFile(DebugFile,
                            "Cannot read " + FSettingsFile + ", defaults taken: " + error.what());
    }
}

void TRwdModule::RunRestFlow() {
    const std::string port = std::to_string(FSettings.Port);
    try {
        // RestUrlPath is joined without a separator, so it needs its own trailing "/": "api/"
        // gives "api/customer/" plus the encoded identifier.
        UrlPath = FSettings.RestUrlPath + "customer/" + UrlEncode(FOptions.ExternalIdentifier);
        ResultString = CallRestServer(FSettings.Host, FSettings.Port, UrlPath, "",
                                      THttpMethods::hmGet, 5000, "RestLog_");
        // CallRestServer gives the empty text on any failure, and "null" in any letter case means
        // no customer; both end in the error page without parsing.
        if (ResultString.empty() || SameText(ResultString, "null")) {
            sync_log::V_LogFile(DebugFile, "ERROR while calling to " + UrlPath + " on port " +
                                               port + ". [" +
                                               PrintableName(FOptions.ExternalIdentifier) +
                                               "]. Result string : " + ResultString + ".");
            FOutputs.SetErrorOutput();
            return;
        }
        sync_log::V_LogFile(DebugFile, "Response: " + ResultString);
        // With exceptions off, text that is not JSON becomes a discarded value instead of
        // throwing; GenerateDoc2 then turns it into the error page.
        ResultSO = nlohmann::json::parse(ResultString, nullptr, false);
        TPageData data(localPath, DebugFile);
        data.LoadXMLs();
        TPageGenerator(FOutputs, data, localPath, DebugFile).GenerateDoc2(ResultSO);
    } catch (const std::exception&) {
        sync_log::V_LogFile(DebugFile, "ERROR : [b_ConfirmClick] while calling to " + UrlPath +
                                           " on port " + port + ". [" +
                                           PrintableName(FOptions.ExternalIdentifier) + "]");
        FOutputs.SetErrorOutput();
    }
}

void TRwdModule::RunXmlRpcFlow() {
    const std::string port = std::to_string(FSettings.Port);
    try {
        Params = {{TRpcParamType::rptString, "XXXX"}, {TRpcParamType::rptString, "YYYY"}};
        // A false return is only logged with Err; the response lines are still decoded and logged
        // below.
        if (!RpcMethodCall(FSettings.Host, FSettings.Port, FSettings.TimeOut, RpcMethodName, Params,
                           slRespText, Err)) {
            sync_log::V_LogFile(DebugFile, "RpcMethodCall returs error: " + Err);
        }
        const std::string response = DecodedAsUtf8(ResponseText(slRespText));
        sync_log::V_LogFile(DebugFile, "RpcMethodCall [xml] to " + FSettings.Host + ":" + port +
                                           " returs : " + response);
        sync_log::V_LogFile(DebugFile, "Response: " + response);
    } catch (const std::exception&) {
        sync_log::V_LogFile(DebugFile, "ERROR : [b_ConfirmClick] while calling to " +
                                           FSettings.Host + " on port " + port + ", (" +
                                           std::string(RpcMethodName) + ") with params : ");
        FOutputs.SetErrorOutput();
    }
}
