#include "page_outputs.h"

#include <system_error>

#include "atomic_file.h"
#include "log_file.h"
#include "file_utils.h"
#include "page_files.h"
#include "paths.h"

namespace {

constexpr std::string_view ExceptionPage = "fidException.html";

}  // namespace

TPageOutputs::TPageOutputs(std::string localPath, std::string outPage,
                           std::string errorTemplatePage, std::string debugFile)
    : localPath(std::move(localPath)),
      outPage(std::move(outPage)),
      errorTemplatePage(std::move(errorTemplatePage)),
      DebugFile(std::move(debugFile)) {}

std::string TPageOutputs::ErrorPage() const {
    return ErrorPageName(outPage);
}

bool TPageOutputs::InsideSite() const {
    const std::string siteFolder = localPath + "../";
    bool inside = true;
    for (const std::string& file : {outPage, localPath + errorTemplatePage}) {
        if (!IsInsideFolder(ResolvePath(file), siteFolder)) {
            sync_log::V_LogFile(DebugFile,
                                "Refused " + file + ": outside the site folder " + siteFolder);
            inside = false;
        }
    }
    return inside;
}

void TPageOutputs::WritePage(std::string_view content) const {
    WriteFileAtomically(ResolvePath(outPage), content);
}

void TPageOutputs::SetErrorOutput() const {
    const std::string templateFile = localPath + errorTemplatePage;
    const std::string errorPage = ErrorPage();
    sync_log::V_LogFile(DebugFile,
                        "Copy error template form " + templateFile + " to " + errorPage + " ");
    CopyFileNoReplace(ResolvePath(templateFile), ResolvePath(errorPage));
}

void TPageOutputs::ExceptionRaised(std::string_view message) const {
    sync_log::V_LogFile(DebugFile, message);
    if (!FileExists(ExceptionPage))
        return;
    try {
        CopyFileNoReplace(ResolvePath(ExceptionPage), ResolvePath(outPage));
    } catch (const std::system_error& error) {
        sync_log::V_LogFile(DebugFile, "Cannot copy " + std::string(ExceptionPage) + " to " +
                                           outPage + ": " + error.what());
    }
}
