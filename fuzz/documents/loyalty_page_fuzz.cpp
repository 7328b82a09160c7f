// rwd_module's page generation from the loyalty service's answer: the bytes are the answer,
// read as the module reads it and turned into the page with the sample site's templates and
// data files. The pages of one run are removed before the next, as the display does once it
// has shown them.

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fuzz_site.h"
#include "page_data.h"
#include "page_generator.h"
#include "page_outputs.h"

using fuzz_documents::AsText;
using fuzz_documents::TFuzzSite;

namespace {

constexpr const char* LogCategory = "rwd_module_";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzSite& site = TFuzzSite::Instance();
    static const std::string moduleFolder = site.Folder() + "rwd_module/";
    static const TPageOutputs outputs(moduleFolder, site.Folder() + "fidOut.html",
                                      "fidError.html", LogCategory);
    static TPageData pageData = [] {
        TPageData loaded(moduleFolder, LogCategory);
        loaded.LoadXMLs();
        return loaded;
    }();

    std::error_code ignored;
    std::filesystem::remove(outputs.OutPage(), ignored);
    std::filesystem::remove(outputs.ErrorPage(), ignored);
    site.ClearLogsNowAndThen("rwd_module/");

    const nlohmann::json answer = nlohmann::json::parse(AsText(data, size), nullptr, false);
    TPageGenerator(outputs, pageData, moduleFolder, LogCategory).GenerateDoc2(answer);
    return 0;
}
