#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "page_outputs.h"
#include "rwd_options.h"
#include "rwd_settings.h"
#include "xml_rpc_client.h"

// One run of the loyalty page generator: reads its options and settings, asks the loyalty
// service for the customer and leaves the page, its error page or nothing for the display. It
// works from its own program folder: settings and templates there, the display's data in
// "../data/", pictures in "../graphics/items/", logs in "Debug/".
class TRwdModule {
  public:
    // exeFileName: the program's full file name; parameters: the command line without it.
    TRwdModule(std::string_view exeFileName, const std::vector<std::string>& parameters);

    // 0 after every run that ends normally, with or without a page. An error page that cannot
    // be copied even on the second try escapes as std::system_error.
    int Run();

  private:
    void ReadSettings();
    void RunRestFlow();
    void RunXmlRpcFlow();

    const std::string localPath;
    const std::string FSettingsFile;
    const std::string DebugFile;
    const TRwdOptions FOptions;
    TPageOutputs FOutputs;
    TRwdSettings FSettings;

    std::string UrlPath;
    std::string ResultString;
    nlohmann::json ResultSO;
    TRpcParams Params;
    std::vector<std::string> slRespText;
    std::string Err;
};
